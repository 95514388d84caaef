// The universal card: the record card of every table created with
// qtoEditByUniForm. It lays out every visible data field of the table in
// one column of editors on a tab "Main", followed by the tabs of the
// table's user-defined fields; the record card does everything else (the
// write bracket, the files and history tabs).
//
// UniFormExecuteAdd and UniFormExecuteEdit are what InstallCardHooks puts
// into the table engine's uniform-card hooks. A card whose building or
// opening raises is freed before the exception reaches the caller; a card
// that opened frees itself when it closes.
//
// User interface thread only.
#pragma once

#include "card/unEditForm.h"

// The record card without a satellite form and without event handlers.
class TSimpleEditForm : public TEditForm
{
    Q_OBJECT
public:
    // A top-level card (the application owns it).
    static TSimpleEditForm* CreateEx();

    // The record card's Initialize with no satellite form, the table, no
    // event handlers and the view parameters.
    void Initialize(TQelTable* ATable, const TEditFormViewParams& AViewParams);

protected:
    explicit TSimpleEditForm(QWidget* AOwner = nullptr);
};

// The card the universal hooks open.
class TUniForm : public TSimpleEditForm
{
    Q_OBJECT
public:
    // A top-level card (the application owns it).
    static TUniForm* CreateEx();

protected:
    explicit TUniForm(QWidget* AOwner = nullptr);
};

// Initializes AForm for ATable and lays out its rows, under the busy
// cursor. The rows are the data fields, in order, that are active,
// readable by the user, neither hidden by default nor low level, and not
// user-defined; a field class without an editor gets no row. The card is
// small (efoHeightSmall) with qtoUniFormHeightSmall or fewer than three
// such fields; the user-defined fields get their own tabs.
void BuildUniFormLayout(TUniForm* AForm, TQelTable* ATable);

// Adds a record of AParams.Table in a universal card (caption "Adding
// record"). True only when a modal add (ModalMode) was applied; a modeless
// card returns false as soon as it shows.
bool UniFormExecuteAdd(const TAddFormParams& AParams);
// Opens the record AParams.RecordID in a universal card (caption "Editing
// record"); returns as soon as the card shows. Raises when the record is
// missing or may not be read (no card remains).
void UniFormExecuteEdit(const TEditFormParams& AParams);
