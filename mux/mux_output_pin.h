// The muxer's output pin: it delivers no samples. It is the root writer of the MP4 image,
// encrypting every byte with its own key into the IStream of the downstream file writer.
#pragma once

#include "baseclasses/baseoutputpin.h"
#include "crypto/encrypt_handler.h"
#include "crypto/encrypting_writer.h"
#include "mp4base/atom_writer.h"
#include "mp4writer/checkpoint_writer.h"
#include "platform/com_holder.h"
#include "platform/objidl.h"

class CMuxOutputPin : public CBaseOutputPin,
                      public Mp4::AtomWriter,
                      public Muxer::StoreCommitter,
                      public CEncryptHandler {
  public:
    CMuxOutputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* phr);
    ~CMuxOutputPin() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The image goes through IStream only, so a file writer's pin need not take samples:
    // without IMemInputPin there is no allocator to agree on, commit or decommit.
    HRESULT CheckConnect(IPin* pin) override;
    // A downstream pin without IStream cannot take the image.
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The image: Length counts appended bytes, positions start at its first byte.
    LONGLONG Length() override;
    LONGLONG Position() override { return 0; }
    // E_NOINTERFACE outside a recording, when no stream is held.
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override;
    HRESULT Append(const BYTE* data, LONG count) override;

    virtual void SetHeaderOffset(LONGLONG offset);
    // Writes what the encrypting writer holds, so that the stream holds the whole image:
    // at checkpoints and when the recording ends.
    HRESULT WriteThrough() override;
    HRESULT StartWriteThrough() override;
    size_t PendingWriteThroughs(bool waitForOne, HRESULT* failure) override;
    // Writes through and commits the downstream stream (checkpoints asked to reach the disk).
    HRESULT CommitStore() override;

    // The filter's steps of a recording, each under Lock().
    CCritSec* Lock() { return &lock_; }
    // Takes the connected pin's IStream and starts the image afresh; VFW_E_NOT_CONNECTED
    // when there is nothing downstream.
    [[nodiscard]] HRESULT PrepareStream();
    // Empties the stream and writes the magic in front of the image.
    [[nodiscard]] HRESULT WriteMagic();
    // Drops what was not written through, cleared.
    void ReleaseStream();

  private:
    CCritSec lock_;  // the stream and every write
    ComHolder<IStream> stream_;
    EncryptingWriter writer_;
};
