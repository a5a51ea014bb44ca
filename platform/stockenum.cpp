/*
 * Implements COM enumerators over a copied list of pins, filters or media types. One template
 * holds the list and the cursor and does the work of Next, Skip, Reset and Clone; small overloads
 * chosen by item type decide how an item is held, handed out and taken back. The concrete classes
 * only add Next with the signature of their interface.
 */
#include "platform/stockenum.h"

#include "platform/comobject.h"
#include "platform/stockmediatype.h"

namespace {

// The enumeration cursor shared by the three kinds: Next, Skip, Reset, Clone.
template <class Derived, class Interface, class Item, const IID& kIid>
class ListEnumerator : public ComObject<Interface> {
  public:
    ListEnumerator(const std::vector<Item>& items, size_t position)
        : items_(items), position_(position) {
        // The references taken here are given back in the destructor, so pins and filters outlive
        // the enumerator. For media types both steps do nothing.
        for (Item item : items_) Hold(item);
    }
    ~ListEnumerator() override {
        for (Item item : items_) Drop(item);
    }

    template <class Out>
    HRESULT NextItems(ULONG count, Out* out, ULONG* fetched) {
        // Without fetched, a caller asking for several items could not tell how many slots were
        // filled.
        if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < items_.size()) {
            // Handing out a pointer cannot fail, but a media type needs an allocation that can.
            if (!HandOut(items_[position_], &out[n])) {
                for (ULONG i = 0; i < n; ++i) Discard(out[i]);
                return E_OUTOFMEMORY;
            }
            ++position_;
            ++n;
        }
        if (fetched != nullptr) *fetched = n;
        // With three items, Next(5) hands out three and returns S_FALSE; the call after it hands
        // out none.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // position_ never passes the size, so the subtraction cannot wrap. With 5 items and
        // position 3, Skip(2) returns S_OK and Skip(3) returns S_FALSE; both end at 5.
        if (items_.size() - position_ < count) {
            position_ = items_.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** out) override {
        if (out == nullptr) return E_POINTER;
        // The clone starts at the current position and takes its own references, so it moves and
        // dies independently of this one.
        return CreateComObject<Derived>(kIid, reinterpret_cast<void**>(out), items_, position_);
    }

  protected:
    void* FindInterface(REFIID riid) override {
        return riid == kIid ? static_cast<Interface*>(this) : nullptr;
    }

  private:
    static void Hold(IUnknown* item) { item->AddRef(); }
    static void Drop(IUnknown* item) { item->Release(); }
    static void Hold(const AM_MEDIA_TYPE&) {}
    static void Drop(const AM_MEDIA_TYPE&) {}
    // The reference added here belongs to the caller of Next.
    template <class T>
    static bool HandOut(T* item, T** out) {
        item->AddRef();
        *out = item;
        return true;
    }
    // The caller gets a new structure with only the two GUIDs copied, and must free it.
    static bool HandOut(const AM_MEDIA_TYPE& item, AM_MEDIA_TYPE** out) {
        *out = NewTaskMediaType(item.majortype, item.subtype);
        return *out != nullptr;
    }
    template <class T>
    static void Discard(T* item) {
        item->Release();
    }
    // Being no template, this overload wins for AM_MEDIA_TYPE*, which has no Release to call.
    static void Discard(AM_MEDIA_TYPE* item) { FreeTaskMediaType(item); }

    std::vector<Item> items_;
    // Index of the next item to hand out, from 0 to items_.size(); the size itself means the end.
    size_t position_;
};

class PinEnumerator : public ListEnumerator<PinEnumerator, IEnumPins, IPin*, IID_IEnumPins> {
  public:
    using ListEnumerator::ListEnumerator;
    STDMETHODIMP Next(ULONG count, IPin** out, ULONG* fetched) override {
        return NextItems(count, out, fetched);
    }
};

class FilterEnumerator
    : public ListEnumerator<FilterEnumerator, IEnumFilters, IBaseFilter*, IID_IEnumFilters> {
  public:
    using ListEnumerator::ListEnumerator;
    STDMETHODIMP Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
        return NextItems(count, out, fetched);
    }
};

class TypeEnumerator
    : public ListEnumerator<TypeEnumerator, IEnumMediaTypes, AM_MEDIA_TYPE, IID_IEnumMediaTypes> {
  public:
    using ListEnumerator::ListEnumerator;
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
        return NextItems(count, out, fetched);
    }
};

}  // namespace

HRESULT CreatePinEnumerator(const std::vector<IPin*>& pins, IEnumPins** out) {
    return CreateComObject<PinEnumerator>(IID_IEnumPins, reinterpret_cast<void**>(out), pins, 0);
}

HRESULT CreateFilterEnumerator(const std::vector<IBaseFilter*>& filters, IEnumFilters** out) {
    return CreateComObject<FilterEnumerator>(IID_IEnumFilters, reinterpret_cast<void**>(out),
                                             filters, 0);
}

HRESULT CreateMediaTypeEnumerator(const std::vector<AM_MEDIA_TYPE>& types, IEnumMediaTypes** out) {
    return CreateComObject<TypeEnumerator>(IID_IEnumMediaTypes, reinterpret_cast<void**>(out),
                                           types, 0);
}
