/*
 * Builds the archive dialog and runs it modally. The constructor puts a 40-pixel picture beside a
 * column holding two explanatory texts, two radio buttons and OK/Cancel, and fixes the window to
 * the size of its contents. ToArchiveFormExecute creates the dialog on the stack, shows it, and
 * reads the choice from rb1 only after OK.
 */
#include "lists/unToArchiveForm.h"

#include "common/cuLocalization.h"
#include "common/cuStdRES.h"
#include "common/ui/cuBaseForm.h"
#include "common/ui/cuDialogUtils.h"
#include "generated/cuIconNames.h"
#include "shell/base/unGlobal.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Index into the 40-pixel icon list that supplies the dialog's picture.
constexpr int PictureImageIndex = Icon40::Archive;

const TLocalizedText SArchiveExplained {
    u"Moving records into the archive makes the program faster: thousands of records nobody has used for "
    u"a long time are not loaded. To see the archived records, click the \"Load Archive\" button.",
    u"Помещение записей в архив используется для ускорения работы программы, чтобы не загружать "
    u"тысячи записей, которыми давно не пользуются. Чтобы увидеть архивные записи, потребуется "
    u"щелкнуть по кнопке \"Загрузить архив\"."
};
const TLocalizedText SArchiveWhen {
    u"This only marks the records the list shows as going into or out of the archive. They actually move "
    u"after the next compaction of the database and a restart of the program.",
    u"Данная операция лишь отметит выведенные в таблице записи как помещаемые в архив "
    u"или извлекаемые из архива. Реально записи будут помещены/извлечены после "
    u"ближайшей следующей компоновки базы данных и перезапуска программы."
};
const TLocalizedText SIntoArchive { u"Move the visible records into the archive",
    u"Поместить видимые записи в архив" };
const TLocalizedText SOutOfArchive { u"Take the visible records out of the archive",
    u"Извлечь видимые записи из архива" };

} // namespace

TToArchiveForm::TToArchiveForm(QWidget* AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("ToArchiveForm"));
    setFont(QApplication::font());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // A single border: the size follows the contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(16);
    im1 = new QLabel(this);
    im1->setObjectName(QStringLiteral("im1"));
    im1->setFixedSize(40, 40);
    // Without a global object the label stays empty but still takes its 40 × 40 place.
    if (Global())
        im1->setPixmap(ImageIcon(Global()->iml40(), PictureImageIndex).pixmap(40, 40));
    layout->addWidget(im1, 0, Qt::AlignTop);
    auto* body = new QVBoxLayout;
    layout->addLayout(body, 1);
    lb1 = new QLabel(GetLocalizedString(SArchiveExplained), this);
    lb2 = new QLabel(GetLocalizedString(SArchiveWhen), this);
    // Both texts wrap at a fixed 420 pixels. With the fixed-size layout, this width, not the
    // length of the text, sets how wide the dialog becomes.
    for (QLabel* label : { lb1, lb2 }) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(420);
        body->addWidget(label);
    }
    rb1 = new QRadioButton(GetLocalizedString(SIntoArchive), this);
    rb1->setObjectName(QStringLiteral("rb1"));
    // "Into the archive" is preselected, so OK without touching the buttons gives true.
    rb1->setChecked(true);
    rb2 = new QRadioButton(GetLocalizedString(SOutOfArchive), this);
    rb2->setObjectName(QStringLiteral("rb2"));
    body->addWidget(rb1);
    body->addWidget(rb2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    AddOKCancelButtons(this, buttons, btOK, btCancel);
    body->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool ToArchiveFormExecute(const QString& ACaption, bool& AIntoArchive)
{
    // The active window becomes the owner, and the dialog lives only for this call.
    TToArchiveForm form(QApplication::activeWindow());
    form.setWindowTitle(ACaption);
    // Cancel, the close button or Escape give a result other than Accepted and leave AIntoArchive
    // as it was.
    if (form.exec() != QDialog::Accepted)
        return false;
    // Only rb1 is read. The two radio buttons share a parent and so exclude each other, which
    // means an unchecked rb1 stands for "out of the archive".
    AIntoArchive = form.rb1->isChecked();
    return true;
}
