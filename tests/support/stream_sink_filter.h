// A file writer as the muxer sees one: a filter with IFileSinkFilter whose input pin takes
// MEDIATYPE_Stream and offers the IStream the muxer writes through. No sample is delivered.
#pragma once

#include <atomic>

#include "baseclasses/basefilter.h"
#include "baseclasses/baseinputpin.h"
#include "platform/ifilesinkfilter.h"
#include "platform/objidl.h"
#include "platform/wstring.h"

class StreamSinkFilter : public CBaseFilter, public IFileSinkFilter {
  public:
    // stream may be null: a pin without IStream. One reference to it is held.
    StreamSinkFilter(IStream* stream, const WString& fileName);
    ~StreamSinkFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    STDMETHODIMP SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) override;
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;

    IPin* Input();
    int EndOfStreamCount() const { return endOfStreams_.load(); }
    IStream* Stream() const { return stream_; }

  private:
    class InputPin;

    CCritSec lock_;
    IStream* stream_;
    WString fileName_;
    InputPin* pin_;
    std::atomic<int> endOfStreams_{0};
};
