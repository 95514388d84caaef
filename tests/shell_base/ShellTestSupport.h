// Helpers of the shell tests: scripted modal dialogs and a message box that
// records what it was asked.
#pragma once

#include "common/cuUiServices.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

// Runs AAction on the next modal widget other than APrevious, as soon as
// it is shown (polling the event loop of the modal's exec).
inline void WhenModal(std::function<void(QWidget*)> AAction, QWidget* APrevious = nullptr)
{
    QPointer<QWidget> previous(APrevious);
    QTimer::singleShot(10, [AAction, previous] {
        QWidget* modal = QApplication::activeModalWidget();
        // a new dialog may take the address of the one freed before it
        if (!modal || (previous && modal == previous.data()) || !modal->isVisible()) {
            WhenModal(AAction, previous.data());
            return;
        }
        AAction(modal);
    });
}

// Answers every question with the scripted code and records it.
class TRecordingMessageBox : public IMessageBoxService
{
public:
    TRecordingMessageBox() { FBefore = SetMessageBoxService(this); }
    ~TRecordingMessageBox() override { SetMessageBoxService(FBefore); }

    int ShowMessageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        Texts.push_back(text);
        Captions.push_back(caption);
        Flags.push_back(flags);
        return Answer;
    }
    int ShowCustomMessageBox(const TCustomMessageBox& box) override
    {
        Custom.push_back(box);
        return CustomAnswer;
    }

    int Answer = 1;
    int CustomAnswer = 0;
    std::vector<QString> Texts;
    std::vector<QString> Captions;
    std::vector<unsigned> Flags;
    std::vector<TCustomMessageBox> Custom;

private:
    IMessageBoxService* FBefore = nullptr;
};
