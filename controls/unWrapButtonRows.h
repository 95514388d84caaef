// The rows of the layout builder that hold a kit button: buttons, links and
// copy buttons, the expand group, and the reference list with its add
// button.
//
// A row clears the button's click handler when it is freed, since the
// button belongs to the parent widget and may outlive the row.
//
// User interface thread only.
#pragma once

#include "controls/baUserButtons.h"
#include "controls/unWrapFieldRows.h"

#include <QFrame>

class TStyledPainter;

class TCustomButtonWrap : public TCustomWrapWithDescription
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TCustomButtonWrap"); }

    TUserWinButton* Button() const { return FButton; }
    // What the button's click runs; notifies the listeners with 1.
    virtual void Click();

    int GetHeight() override;
    int GetWidth() override;
    void ApplyEnabled() override;
    void ApplyVisible() override;
    void SetReadOnly(bool AValue) override;

protected:
    TCustomButtonWrap(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription);
    void BeforeDestruction() override;
    void FreeOwnControls() override;
    // Places the description under the button row.
    void FinishPlace(const TRect& ARect, TWrapCursor& ACursor, int ARight);

private:
    QPointer<TUserWinButton> FButton;
};

class TButtonWrap : public TCustomButtonWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TButtonWrap"); }

    TWrapNotifyEvent OnClick;
    // The row a copy button copies from (nil for other buttons).
    TCustomWrap* Target() const { return FTarget; }

    void Click() override;
    int GetWidth() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;

protected:
    TButtonWrap(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription);
    void BeforeDestruction() override;
    void ForgetSource(TItfObject* ASource) override;

private:
    friend class TCustomWrapContainer;
    void SetTarget(TCustomWrap* ATarget);

    TCustomWrap* FTarget = nullptr;
};

class THyperlinkWrap : public TCustomButtonWrap
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("THyperlinkWrap"); }

    TWrapNotifyEvent OnClick;

    // Notify 1; then OnClick, or else the link (the hint) opens: an e-mail
    // address in the mail program, anything else through the shell.
    void Click() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;

protected:
    THyperlinkWrap(QWidget* AParent, TWrapOptions AOptions, const QString& ADescription);
};

// A group of rows that opens and closes under an expander button.
class TExpandWrap : public TCustomWrapContainer
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TExpandWrap"); }

    TUserWinButton* Button() const { return FButton; }
    QWidget* Panel() const { return FPanel; }
    QWidget* GetChildParent() override { return FPanel; }
    bool Expanded() const { return FExpanded; }
    // A change is stored and shown, and the wrapper renders at once.
    void SetExpanded(bool AValue);

    int GetHeight() override;
    int GetWidth() override;
    void FreeControls() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;
    void SetReadOnly(bool AValue) override;

protected:
    TExpandWrap(QWidget* AParent, const QString& ACaption, TWrapOptions AOptions);
    void BeforeDestruction() override;
    void ExpandAsOwner() override { SetExpanded(true); }

private:
    bool ButtonShown() const;

    QPointer<TUserWinButton> FButton;
    QPointer<QFrame> FPanel;
    bool FExpanded = false;
};

class TRefsSubFormWrap : public TCustomWrapWithDescription
{
    friend struct ::TObjectFactory;

public:
    QString ClassName() const override { return QStringLiteral("TRefsSubFormWrap"); }

    QLabel* PreLabel() const { return FPreLabel; }
    TRefsSubForm* RefsSubForm() const { return FRefsSubForm; }
    TUserWinButton* AddButton() const { return FAddButton; }

    int GetHeight() override;
    int GetWidth() override { return 0; }
    bool HasValue() override;
    void Place(const TRect& ARect, TWrapCursor& ACursor) override;
    void ApplyEnabled() override;
    void ApplyVisible() override;
    void SetReadOnly(bool AValue) override;

    void BindFieldControl(TFieldControl* AFieldControl) { SetFieldControlRef(AFieldControl); }

protected:
    TRefsSubFormWrap(
        QWidget* AParent, const QString& APreLabel, TWrapOptions AOptions, const QString& ADescription);
    void BeforeDestruction() override;
    // Frees the sub-form, the add button and the pre-label.
    void FreeOwnControls() override;

private:
    QPointer<QLabel> FPreLabel;
    QPointer<TRefsSubForm> FRefsSubForm;
    QPointer<TUserWinButton> FAddButton;
};
