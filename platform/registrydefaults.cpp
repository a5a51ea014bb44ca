// The contents of a registry nothing was registered in yet: what the platform's own
// installation puts there.
#include "platform/mediaguids.h"
#include "platform/registry.h"
#include "platform/registrystore.h"
#include "platform/stockclasses.h"

namespace registry_store {
namespace {

WString Text(REFGUID guid) {
    return Utf8ToWide(GuidToString(guid));
}

// The platform's classes are served from its built-in class table; the server named
// here stands for the system library that holds them on Windows.
void AddClass(RegTree& tree, REFCLSID clsid, const char16_t* name) {
    bool created = false;
    RegKeyNode& key = tree.Create({u"CLSID", Text(clsid)}, &created);
    key.SetValue(u"", REG_SZ, RegTree::StringBytes(name));
    RegKeyNode& server = key.AddSubkey(u"InprocServer32");
    server.SetValue(u"", REG_SZ, RegTree::StringBytes(u"quartz.dll"));
    server.SetValue(u"ThreadingModel", REG_SZ, RegTree::StringBytes(u"Both"));
}

}  // namespace

RegTree DefaultContents() {
    RegTree tree;
    bool created = false;
    tree.Create({u"Media Type", Text(MEDIATYPE_Stream)}, &created);
    AddClass(tree, CLSID_FilterGraph, u"Filter Graph");
    AddClass(tree, CLSID_FilterMapper2, u"Filter Mapper2");
    AddClass(tree, CLSID_SystemClock, u"System Reference Clock");
    AddClass(tree, CLSID_AsyncReader, u"File Source (Async.)");
    AddClass(tree, CLSID_FileWriter, u"File writer");
    // The category filters are filed under by default, searched at normal merit.
    RegKeyNode& legacy = tree.Create({u"CLSID", Text(CLSID_ActiveMovieCategories), u"Instance",
                                      Text(CLSID_LegacyAmFilterCategory)},
                                     &created);
    legacy.SetValue(u"FriendlyName", REG_SZ, RegTree::StringBytes(u"DirectShow Filters"));
    legacy.SetValue(u"CLSID", REG_SZ, RegTree::StringBytes(Text(CLSID_LegacyAmFilterCategory)));
    legacy.SetValue(u"Merit", REG_DWORD, {0x00, 0x00, 0x60, 0x00});  // MERIT_NORMAL, little-endian
    return tree;
}

}  // namespace registry_store
