// The page interfaces: what the main window may ask of a page shown in a
// tab. Each is optional; the main window finds it with dynamic_cast on the
// page widget (PageInterface) and skips the call when the page does not
// offer it. No reference counting: the page owns itself.
//
// User interface thread only.
#pragma once

#include "engine/unQelIDs.h"

#include <QString>
#include <functional>

class QObject;
class QWidget;
class TQelTable;

using TPageNotifyEvent = std::function<void(QObject* ASender)>;

constexpr const char* IID_ITabForm = "{BF93D8B2-2FC1-4982-A430-DAC89B89E84A}";
constexpr const char* IID_ITabFormSettings = "{1C30601E-2ABF-4FA0-B654-CF4E8352B3CA}";
constexpr const char* IID_ITabFormStatus = "{4D446B64-A1E6-49B9-8050-2627FA21062A}";
constexpr const char* IID_ITabFormEditing = "{D8100EEE-52C9-4EF8-9FB2-7621E597A46A}";
constexpr const char* IID_ITabFormDateTimeChange = "{E4EEEE91-1386-43C2-AF16-07DDC6D6AB61}";
constexpr const char* IID_ITabFormMatrix = "{73641ABD-DA71-4A19-AF9F-95E80052CD1B}";
constexpr const char* IID_ITabFormNavigation = "{090B9037-D6CD-4C2D-9007-E36A0AA64A19}";

// Shown (True) after the page is made visible in the active tab, False when
// hidden: pages take their table references and listeners while shown.
class ITabForm
{
public:
    virtual ~ITabForm() = default;
    virtual bool GetFormShowing() = 0;
    virtual void SetFormShowing(bool AValue) = 0;
};

// The local settings changed.
class ITabFormSettings
{
public:
    virtual ~ITabFormSettings() = default;
    virtual void SettingsChange() = 0;
};

// The page's status text for the status bar, and the handler told when it
// changes (set when shown, cleared when hidden).
class ITabFormStatus
{
public:
    virtual ~ITabFormStatus() = default;
    virtual QString GetFormStatus() = 0;
    virtual TPageNotifyEvent GetOnFormStatusChange() = 0;
    virtual void SetOnFormStatusChange(TPageNotifyEvent AEvent) = 0;
};

// Pending edits: dropped or posted (when the user session ends).
class ITabFormEditing
{
public:
    virtual ~ITabFormEditing() = default;
    virtual void Cancel() = 0;
    virtual void Post() = 0;
};

// The clock's local date, or its minute, changed.
class ITabFormDateTimeChange
{
public:
    virtual ~ITabFormDateTimeChange() = default;
    virtual void DateChanged() = 0;
    virtual void MinuteChanged() = 0;
};

// Shows a record in the booking chart.
class ITabFormMatrix
{
public:
    virtual ~ITabFormMatrix() = default;
    virtual bool SelectInMatrix(TQelTable* ATable, const TID& AID) = 0;
};

// Back and forward among the forms of a page.
class ITabFormNavigation
{
public:
    virtual ~ITabFormNavigation() = default;
    virtual bool CanNextForm() = 0;
    virtual bool CanPrevForm() = 0;
    virtual void NextForm() = 0;
    virtual void PrevForm() = 0;
    // Where the page may leave room for the navigation buttons.
    virtual void SetNavigationOffset(int ALeft, int ATop) = 0;
    virtual void SetOnNavigationChange(TPageNotifyEvent AEvent) = 0;
};

// The interface the page offers, nullptr when none.
template <class I> I* PageInterface(QWidget* APage)
{
    return dynamic_cast<I*>(APage);
}
