#pragma once

// The open and save panels on QFileDialog, registered for the file
// references' choosers (foundation/FileChooser.h).

#include "foundation/FileChooser.h"

class CQtFileChooser : public IFileChooser
{
public:
    // Registers itself; the previous chooser comes back when it goes.
    CQtFileChooser();
    ~CQtFileChooser() override;

    std::vector<CCString> ChooseFilesToOpen(const SOpenPanelOptions& options) override;
    CCString ChooseFileToSave(const SSavePanelOptions& options) override;

private:
    IFileChooser* mPrevious = nullptr;
};
