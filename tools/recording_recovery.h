// What the commands tell about recordings that never finished: the state of an encrypted
// file (read through its checkpoints), the hint naming `talvern repair`, and the temporary
// files that killed recordings of a target left beside it.
#pragma once

#include <string>
#include <vector>

#include "demux/unfinished_recording.h"
#include "tools/password_source.h"

// The scan of `path`, read with whole blocks when its end is torn. kNotRecording also when
// the file cannot be opened or decrypted; *message then says why.
Demux::RecordingScan ScanRecordingFile(const std::string& path, const SecretBytes& password,
                                       std::string* message);

// One line about an unfinished recording: what repair can recover and the command to run;
// empty unless the scan says unfinished or unrecoverable.
std::string UnfinishedHint(const std::string& path, const Demux::RecordingScan& scan);

// The temporary file of an interrupted `talvern record -o TARGET` is ".NAME.tmp-XXXXXX"
// beside TARGET (NAME its file name). The target that such a path was for; empty otherwise.
std::string LeftoverTarget(const std::string& path);
// The leftover temporary files of recordings of `target`, sorted.
std::vector<std::string> LeftoverRecordings(const std::string& target);
