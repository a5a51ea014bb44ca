// CMemAllocator: the allocator of plain memory buffers, one aligned block carved into samples.
#pragma once

#include "baseclasses/baseallocator.h"

// The class identifier under which the platform's memory allocator is published.
inline constexpr CLSID CLSID_MemoryAllocator = {
    0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

class CMemAllocator : public CBaseAllocator {
  public:
    CMemAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    // For a class factory: a new allocator without references.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // cbAlign must be a power of two (VFW_E_BADALIGN); negative sizes are E_INVALIDARG. Each
    // buffer is rounded up so that prefix + buffer is a multiple of the alignment.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;

  protected:
    HRESULT Alloc() override;
    void Free() override;

  private:
    BYTE* block_;
    size_t blockAlignment_;
};

// A new memory allocator with one reference, for pins that need one of their own.
[[nodiscard]] HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
