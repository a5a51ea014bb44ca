/*
 * Maps the class identifiers of the platform's own objects to their creation functions through a
 * fixed table, searched from the top.
 */
#include "platform/builtinclasses.h"

#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"
#include "platform/filtermapper.h"
#include "platform/refclock.h"
#include "platform/stockclasses.h"

BuiltinCreateFunction FindBuiltinClass(REFCLSID clsid) {
    struct Entry {
        const CLSID* clsid;
        BuiltinCreateFunction create;
    };
    static constexpr Entry kClasses[] = {
        {&CLSID_FilterGraph, CreateFilterGraph}, {&CLSID_FilterMapper2, CreateFilterMapper},
        {&CLSID_SystemClock, CreateSystemClock}, {&CLSID_AsyncReader, CreateFileSource},
        {&CLSID_FileWriter, CreateFileWriter},
    };
    for (const Entry& entry : kClasses) {
        // Rows hold addresses, but the identifiers themselves are compared, so a caller's own copy
        // of one matches.
        if (*entry.clsid == clsid) return entry.create;
    }
    return nullptr;
}
