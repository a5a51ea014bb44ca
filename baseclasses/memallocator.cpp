/*
 * Carves one aligned memory block into equally spaced units, each a prefix followed by a buffer,
 * and wraps each buffer in a CMediaSample on the base class's free list. SetProperties rounds the
 * sizes and passes them to the base class; Alloc later builds the block from the stored values.
 * Free undoes Alloc and also serves as its cleanup when a sample cannot be created.
 */
#include "baseclasses/memallocator.h"

#include <new>

#include "baseclasses/mediasample.h"

namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// Zero and negative values are refused first.
bool IsPowerOfTwo(LONG value) {
    return value > 0 && (value & (value - 1)) == 0;
}

}  // namespace

CMemAllocator::CMemAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr), block_(nullptr), blockAlignment_(1) {}

CMemAllocator::~CMemAllocator() {
    CAutoLock lock(&m_cs);
    // The block has to be released here, since a virtual call from the base destructor would no
    // longer reach this class's Free.
    Free();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* allocator = new (std::nothrow) CMemAllocator("CMemAllocator", pUnk, phr);
    if (allocator == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return allocator;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
    if (!IsPowerOfTwo(pRequest->cbAlign)) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    LONG unit = 0;
    if (__builtin_add_overflow(pRequest->cbBuffer, pRequest->cbPrefix, &unit)) return E_OUTOFMEMORY;
    // For a buffer of 100, a prefix of 4 and an alignment of 16, the unit is 104 with remainder 8.
    // It grows to 112, and the buffer size passed on becomes 108.
    LONG remainder = unit % pRequest->cbAlign;
    if (remainder != 0 && __builtin_add_overflow(unit, pRequest->cbAlign - remainder, &unit)) {
        return E_OUTOFMEMORY;
    }
    ALLOCATOR_PROPERTIES adjusted = *pRequest;
    adjusted.cbBuffer = unit - pRequest->cbPrefix;
    return ApplyProperties(adjusted, pActual);
}

HRESULT CMemAllocator::Alloc() {
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    // S_FALSE from the base class means the existing block is kept, and the caller sees plain
    // success.
    if (hr == S_FALSE) return S_OK;
    // The old samples and block go before the new ones are made, so a failure below leaves the
    // allocator empty rather than on its former buffers.
    Free();
    // Each unit is prefix + buffer, already a multiple of the alignment.
    size_t unit = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    size_t total = 0;
    if (__builtin_mul_overflow(unit, static_cast<size_t>(m_lCount), &total)) return E_OUTOFMEMORY;
    // The alignment is remembered with the block because the aligned delete must be given the
    // value used for the allocation, even if the properties have changed since.
    blockAlignment_ = static_cast<size_t>(m_lAlignment);
    block_ =
        static_cast<BYTE*>(::operator new(total, std::align_val_t(blockAlignment_), std::nothrow));
    if (block_ == nullptr) return E_OUTOFMEMORY;
    for (LONG i = 0; i < m_lCount; ++i) {
        // The sample points past the prefix, so it is the start of the unit that is aligned. With
        // units of 112 and a prefix of 4, the second buffer starts at offset 116.
        BYTE* buffer = block_ + static_cast<size_t>(i) * unit + static_cast<size_t>(m_lPrefix);
        auto* sample =
            new (std::nothrow) CMediaSample("CMediaSample", this, nullptr, buffer, m_lSize);
        if (sample == nullptr) {
            // Samples made so far are already on the free list, so Free removes them together with
            // the block.
            Free();
            return E_OUTOFMEMORY;
        }
        m_lFree.push_back(sample);
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

// Only samples on the free list are deleted, so they must all have come back before this runs: the
// memory under them goes too. Calling it again with nothing allocated does nothing.
void CMemAllocator::Free() {
    for (CMediaSample* sample : m_lFree) delete sample;
    m_lFree.clear();
    m_lAllocated = 0;
    if (block_ != nullptr) {
        ::operator delete(block_, std::align_val_t(blockAlignment_));
        block_ = nullptr;
    }
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    auto* allocator = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, nullptr);
    if (allocator == nullptr) return E_OUTOFMEMORY;
    // The new object has no references yet; this query takes the first one, which belongs to the
    // caller.
    return allocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                  reinterpret_cast<void**>(ppAllocator));
}
