// A file source for playback tests: one output pin of MEDIATYPE_Stream that hands out an
// IAsyncReader (over bytes in memory, or one given), and IFileSourceFilter with a name of
// the test's choice.
#pragma once

#include <string>
#include <vector>

#include "baseclasses/basefilter.h"
#include "baseclasses/basepin.h"
#include "platform/ifilesourcefilter.h"

struct IAsyncReader;

class StreamSourceFilter : public CBaseFilter, public IFileSourceFilter {
  public:
    // One reference, for the caller.
    static StreamSourceFilter* Create(std::vector<BYTE> bytes, std::u16string fileName = u"");
    // Hands out `reader` (a reference is taken).
    static StreamSourceFilter* Create(IAsyncReader* reader, std::u16string fileName);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* Output();

    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  private:
    class Pin;
    StreamSourceFilter(IAsyncReader* reader, std::u16string fileName);
    ~StreamSourceFilter() override;

    CCritSec lock_;
    IAsyncReader* reader_;
    Pin* pin_;
    std::u16string fileName_;
};
