/*
 * Plays a recording on screen. OpenPlayerWindow comes first and yields the window that
 * PlayInWindow takes; PlayInWindow then makes the graph, keys the demultiplexer, has
 * BuildWindowGraph connect everything, sets rate and positions and hands the graph to the window's
 * Play. The connections are made pin to pin with ConnectDirect, so the graph cannot slip other
 * filters in between. Tracks that fail to connect are dropped one by one, and only a graph with
 * neither picture nor sound is an error.
 */
#include "tools/play_window.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "platform/cocreate.h"
#include "platform/imediaseeking.h"
#include "platform/mediaguids.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"
#include "tools/filter_module.h"
#include "tools/graph_helpers.h"
#include "tools/hresult_text.h"
#include "tools/media_loader.h"
#include "tools/window_loader.h"

namespace {

// The type a pin offers first.
bool FirstType(IPin* pin, CMediaType* type) {
    ComHolder<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.Out()))) return false;
    AM_MEDIA_TYPE* offered = nullptr;
    if (types->Next(1, &offered, nullptr) != S_OK || offered == nullptr) return false;
    *type = *offered;
    // The assignment to CMediaType made a full copy, format block included, so the enumerator's
    // structure can be freed at once.
    DeleteMediaType(offered);
    return true;
}

// Connects `out` through a decoder to `renderer`; false with the reason.
bool ConnectDecoded(IGraphBuilder* graph, const MediaLibrary& media, IPin* out,
                    IBaseFilter* renderer, std::string* error) {
    CMediaType type;
    if (!FirstType(out, &type)) {
        *error = "offers no type";
        return false;
    }
    ComHolder<IBaseFilter> decoder(media.MakeDecoder(type, error));
    if (!decoder) return false;
    HRESULT hr = graph->AddFilter(decoder.get(), Utf8ToWide("Decoder " + PinName(out)).c_str());
    // From here on a missing pin becomes E_FAIL and a failed step skips the later ones, so the
    // single test at the end covers the whole chain.
    ComHolder<IPin> in = FreePin(decoder.get(), PINDIR_INPUT);
    if (SUCCEEDED(hr)) hr = in ? graph->ConnectDirect(out, in.get(), nullptr) : E_FAIL;
    // The input side is connected first because a transform filter commonly has no output type to
    // offer until its input type is known.
    ComHolder<IPin> decoded = FreePin(decoder.get(), PINDIR_OUTPUT);
    ComHolder<IPin> rendererIn = FreePin(renderer, PINDIR_INPUT);
    if (SUCCEEDED(hr))
        hr = decoded && rendererIn ? graph->ConnectDirect(decoded.get(), rendererIn.get(), nullptr)
                                   : E_FAIL;
    if (FAILED(hr)) {
        // Removing the decoder also breaks its connections, which leaves `out` and the renderer's
        // input free; the caller can then try another track on the same renderer.
        graph->RemoveFilter(decoder.get());
        *error = DescribeHresult(hr);
        return false;
    }
    return true;
}

}  // namespace

bool BuildWindowGraph(IGraphBuilder* graph, IBaseFilter* demuxer, const std::string& path,
                      PlayerWindow& player, const MediaLibrary& media, std::string* error) {
    PlayerWindow* window = &player;
    HRESULT hr = graph->AddFilter(demuxer, WSTR("Talvern Demux Filter"));
    ComHolder<IBaseFilter> source;
    if (SUCCEEDED(hr))
        hr = graph->AddSourceFilter(Utf8ToWide(path).c_str(), WSTR("Source"), source.Out());
    // FreePin is not called when the source could not be added; the empty holder is harmless
    // because hr already carries the failure.
    ComHolder<IPin> sourceOut = source ? FreePin(source.get(), PINDIR_OUTPUT) : ComHolder<IPin>();
    ComHolder<IPin> demuxIn = FreePin(demuxer, PINDIR_INPUT);
    if (SUCCEEDED(hr))
        hr = sourceOut && demuxIn ? graph->ConnectDirect(sourceOut.get(), demuxIn.get(), nullptr)
                                  : E_FAIL;
    if (FAILED(hr)) {
        *error = path + ": cannot open: " + DescribeHresult(hr);
        return false;
    }
    // Both renderers join before any track is connected, since ConnectDirect needs the filters of
    // both pins in the graph.
    for (IBaseFilter* renderer : {window->VideoRenderer(), window->AudioRenderer()}) {
        graph->AddFilter(renderer, renderer == window->VideoRenderer() ? WSTR("Video Renderer")
                                                                       : WSTR("Audio Renderer"));
    }

    // The first video and the first audio track are played; a track that cannot be
    // decoded or heard is told and left out.
    std::vector<ComHolder<IPin>> outputs;
    ComHolder<IEnumPins> pins;
    if (SUCCEEDED(demuxer->EnumPins(pins.Out()))) {
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            // An input pin is let go at the end of each pass, while an output pin moves into the
            // list. Collecting them first keeps the enumeration apart from the connecting below.
            ComHolder<IPin> held(pin);
            PIN_DIRECTION direction = PINDIR_INPUT;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
                outputs.push_back(std::move(held));
        }
    }
    bool video = false;
    bool audio = false;
    // The two flags tell which renderers are taken. With tracks V1, V2, A1, V1 takes the video
    // renderer, V2 is skipped and A1 gets the sound. If V1 fails, its flag is cleared again and V2
    // is tried on the same renderer.
    for (ComHolder<IPin>& out : outputs) {
        CMediaType type;
        if (!FirstType(out.get(), &type)) continue;
        const bool isVideo = type.majortype == MEDIATYPE_Video;
        if ((!isVideo && type.majortype != MEDIATYPE_Audio) || (isVideo ? video : audio)) continue;
        IBaseFilter* renderer = isVideo ? window->VideoRenderer() : window->AudioRenderer();
        (isVideo ? video : audio) = true;  // one of each, tried once
        if (ConnectDecoded(graph, media, out.get(), renderer, error)) continue;
        // For sound, the window's own reason, when it has one, replaces the text from
        // ConnectDecoded.
        if (!isVideo && !window->AudioError().empty()) *error = window->AudioError();
        std::fprintf(stderr, "talvern play: %s left out: %s\n", PinName(out.get()).c_str(),
                     error->c_str());
        (isVideo ? video : audio) = false;
    }
    // A renderer left unconnected leaves the graph: an idle sound renderer would still be
    // chosen as the clock, and no sound is played through the system clock.
    if (!video) graph->RemoveFilter(window->VideoRenderer());
    if (!audio) graph->RemoveFilter(window->AudioRenderer());
    if (!video && !audio) {
        *error = path + ": no track can be played";
        return false;
    }
    // *error may still hold the reason of a track that was left out, so callers must go by the
    // return value and not by the text.
    return true;
}

std::unique_ptr<PlayerWindow> OpenPlayerWindow(std::string* error) {
    const WindowLibrary* windows = LoadWindowLibrary(error);
    // The media library is loaded here only to learn of a failure before the window is opened;
    // PlayInWindow asks for it again.
    if (windows == nullptr || LoadMediaLibrary(error) == nullptr) return nullptr;
    return windows->OpenWindow(error);
}

int PlayInWindow(const Command& self, const PlaySettings& s, const SecretBytes& password,
                 PlayerWindow& player) {
    std::string error;
    const MediaLibrary* media = LoadMediaLibrary(&error);
    if (media == nullptr) return Failure(self, error);
    PlayerWindow* window = &player;

    // Has to come before the first COM object of this thread is created below.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = EnsureFilterModuleRegistered();
    if (FAILED(hr))
        return Failure(self, "cannot register the filter module: " + RegistrationFailure(hr));
    ComHolder<IGraphBuilder> graph;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          graph.OutVoid());
    if (FAILED(hr)) return Failure(self, "cannot create a filter graph: " + DescribeHresult(hr));
    ComHolder<IBaseFilter> demuxer;
    hr = CreateFilter(CLSID_EncryptDemuxer, &demuxer);
    ComHolder<ICryptoConfig> config;
    if (SUCCEEDED(hr)) hr = demuxer->QueryInterface(IID_ICryptoConfig, config.OutVoid());
    if (SUCCEEDED(hr)) hr = config->SetPassword(password.data(), password.size());
    if (SUCCEEDED(hr)) {
        if (!BuildWindowGraph(graph.get(), demuxer.get(), s.path, *window, *media, &error))
            return Failure(self, error);
    } else {
        return Failure(self, "cannot create the demuxer: " + DescribeHresult(hr));
    }
    ComHolder<IMediaSeeking> seeking;
    graph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid());
    if (!seeking) return Failure(self, "the graph cannot seek");
    hr = seeking->SetRate(s.rate);
    // SetPositions takes pointers and may write the positions back, so it gets copies and the
    // settings stay as they are. A stop of 0 is passed as "no change".
    LONGLONG start = s.start;
    LONGLONG stop = s.stop;
    if (SUCCEEDED(hr))
        hr = seeking->SetPositions(
            &start, AM_SEEKING_AbsolutePositioning, &stop,
            s.stop > 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    if (FAILED(hr)) return Failure(self, "cannot seek: " + DescribeHresult(hr));
    const std::string name = std::filesystem::path(s.path).filename().string();
    if (window->Play(graph.get(), name, &error) != 0) return Failure(self, error);
    return kExitSuccess;
}
