// A message box service for tests: answers every box with OK and keeps
// the texts shown, in order.
#pragma once

#include "common/cuUiServices.h"
#include "common/cuUtils.h"

#include <QStringList>

class TRecordingMessageBox : public IMessageBoxService
{
public:
    QStringList Texts;
    int ShowMessageBox(const QString& AText, const QString&, unsigned) override
    {
        Texts.append(AText);
        return IDOK;
    }
};
