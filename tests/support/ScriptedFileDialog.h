// Answers the file dialogs of a test with the names given (none: the user
// cancelled) and records what each dialog asked.
#pragma once

#include "controls/baAppCmpns.h"

#include <QList>
#include <QStringList>

class TScriptedFileDialog : public IFileDialogService
{
public:
    TScriptedFileDialog() { FBefore = SetFileDialogService(this); }
    ~TScriptedFileDialog() override { SetFileDialogService(FBefore); }
    bool Execute(const TFileDialogRequest& ARequest, QStringList& AChosen) override
    {
        Requests.append(ARequest);
        if (Answer.isEmpty())
            return false;
        AChosen = Answer;
        return true;
    }
    QList<TFileDialogRequest> Requests;
    QStringList Answer;

private:
    IFileDialogService* FBefore = nullptr;
};
