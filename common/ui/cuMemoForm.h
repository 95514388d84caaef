// The general text dialog: a caption, a label and a read-only scrollable
// text, used to show logs, lists, reports and long messages, optionally
// with one extra command button.
//
// User interface thread only.
#pragma once

#include "common/cuTypes.h"
#include "common/ui/cuBaseForm.h"

#include <QStringList>
#include <functional>

class QFont;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

enum TMemoFormOption {
    mfoAsync, // shown modeless; the dialog frees itself when closed
    mfoScrollLastLine, // the text is scrolled to its end when shown
};
using TMemoFormOptions = TSet<TMemoFormOption>;

using TMemoFormCommandButtonClick = std::function<void()>;

struct TMemoFormCommand
{
    QString Caption; // the extra button exists only when not empty
    QString Hint;
    TMemoFormCommandButtonClick OnClick;
};

struct TMemoFormParams
{
    TMemoFormOptions Options;
    const TCustomImageList* Images = nullptr; // not owned
    int CaptionImageIndex = 0; // the window icon when >= 0 and Images is set
    const QFont* Font = nullptr; // the text's font when set; not owned
    int FontSizeIncreaze = 0; // points added to the text's font
    TMemoFormCommand Command;

    // All zeros, as the designed record's Create.
    static TMemoFormParams Create() { return TMemoFormParams(); }
};

class TMemoForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TMemoForm(QWidget* parent = nullptr);

    // Caption, label, parameters and lines; more than 1,000 lines are
    // copied under the busy cursor. OK and Cancel are hidden, Close shown.
    void Fill(const QString& caption, const QString& label, const QStringList& lines,
        const TMemoFormParams& params);
    // Before the dialog shows: the scroll to the last line and the command
    // button.
    void PrepareShow();

    const TMemoFormParams& Params() const { return FParams; }
    bool EditMode() const { return FEditMode; }

    QLabel* lb1 = nullptr;
    QPlainTextEdit* mm1 = nullptr;
    QWidget* pn1 = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btClose = nullptr;
    // The extra command button; nullptr without a command caption.
    QPushButton* btCommand = nullptr;

    // Closing without a button (Esc, the window's close box) ends with the
    // result of the visible cancel button: Close.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ScrollToLastLine();
    void CreateCommandButton();
    void ArrangeButtons();

    bool FEditMode = false;
    TMemoFormParams FParams;
};

// Creates the dialog, fills it and shows it: with mfoAsync modeless,
// returning at once (the dialog frees itself when closed; when filling or
// showing raises, the dialog is freed and the exception passes on);
// otherwise modally, freeing it afterwards.
void MemoFormExecute(const QString& caption, const QString& label, const QStringList& lines,
    const TMemoFormParams& params = TMemoFormParams());
