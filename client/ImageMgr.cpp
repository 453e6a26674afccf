#include "client/ImageMgr.h"

#include "foundation/CCError.h"

namespace {
CImageMgr* gImageMgr = nullptr;
}

CImageMgr::CImageMgr()
{
    if (gImageMgr != nullptr)
        ThrowError(kSingletonError, CCString("CImageMgr already created"));
    gImageMgr = this;
}

CImageMgr::~CImageMgr()
{
    if (gImageMgr == this)
        gImageMgr = nullptr;
}

CImageMgr* CImageMgr::GetInstance() noexcept
{
    return gImageMgr;
}
