#include "lists/unToArchiveForm.h"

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

constexpr int PictureImageIndex = Icon40::Archive;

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
    if (Global())
        im1->setPixmap(ImageIcon(Global()->iml40(), PictureImageIndex).pixmap(40, 40));
    layout->addWidget(im1, 0, Qt::AlignTop);
    auto* body = new QVBoxLayout;
    layout->addLayout(body, 1);
    lb1 = new QLabel(
        QStringLiteral(
            "Помещение записей в архив используется для ускорения работы программы, чтобы не загружать "
            "тысячи записей, которыми давно не пользуются. Чтобы увидеть архивные записи, потребуется "
            "щелкнуть по кнопке \"Загрузить архив\"."),
        this);
    lb2 = new QLabel(
        QStringLiteral("Данная операция лишь отметит выведенные в таблице записи как помещаемые в архив "
                       "или извлекаемые из архива. Реально записи будут помещены/извлечены после "
                       "ближайшей следующей компоновки базы данных и перезапуска программы."),
        this);
    for (QLabel* label : { lb1, lb2 }) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(420);
        body->addWidget(label);
    }
    rb1 = new QRadioButton(QStringLiteral("Поместить видимые записи в архив"), this);
    rb1->setObjectName(QStringLiteral("rb1"));
    rb1->setChecked(true);
    rb2 = new QRadioButton(QStringLiteral("Извлечь видимые записи из архива"), this);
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
    TToArchiveForm form(QApplication::activeWindow());
    form.setWindowTitle(ACaption);
    if (form.exec() != QDialog::Accepted)
        return false;
    AIntoArchive = form.rb1->isChecked();
    return true;
}
