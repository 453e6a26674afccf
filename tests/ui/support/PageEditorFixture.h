#pragma once

// A test against the test server that opens page editors: every editor it
// opened is cancelled (its preview page removed) and released when it ends.

#include "controlpages/ControlPage.h"
#include "database/client/DatabaseClient.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/pages/PageEditorController.h"

#include <QPointer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui_test {

class PageEditorFixture : public UiFixture
{
protected:
    void TearDown() override
    {
        for (PageEditorController* editor : mOpened)
            if (editor && !editor->IsReleased())
                editor->cancelHit();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    PageEditorController* OpenEditor(std::uint64_t id)
    {
        auto* editor = new PageEditorController(id);
        editor->SetSelfOwned();
        mOpened.push_back(editor);
        return editor;
    }
    // Waits for a marker's round trip, so that everything sent before it has arrived.
    void Settle()
    {
        const std::size_t from = server->GetPacketCount();
        CControlPage::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        server->WaitForPacket("ControlPageSetName", std::chrono::seconds(5), from);
    }

    std::vector<QPointer<PageEditorController>> mOpened;
};

} // namespace ui_test
