#pragma once

// The image cache of built-in and server images that the control pages draw
// from. One per process, owned by the application core. The control pages
// fill the cache; here it only guards that a single one exists.

class CImageMgr
{
public:
    // "SingletonError" "CImageMgr already created" for a second one.
    CImageMgr();
    virtual ~CImageMgr();
    CImageMgr(const CImageMgr&) = delete;
    CImageMgr& operator=(const CImageMgr&) = delete;

    // The single instance, or null.
    static CImageMgr* GetInstance() noexcept;
};
