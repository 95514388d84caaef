/*
 * Exercises the file-filter strings, the open/save dialog and the command-line parser. Filters are
 * joined into one pipe-separated string, which is then converted to Qt's filter list. The dialog
 * tests install a scripted file-dialog service that records each request and returns a preset
 * answer instead of showing a window. TLanguageScope sets the interface language for one test and
 * restores the earlier language when it is destroyed, so the localized all-files text does not
 * leak into other tests.
 */
#include "controls/baAppCmpns.h"

#include "common/cuLocalization.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

// The interface's language for one test, set back after it.
class TLanguageScope
{
public:
    // The language is saved before switching so that the destructor can restore it, even when the
    // test returns early.
    explicit TLanguageScope(uint16_t ALanguage)
        : FBefore(Localization().ActiveLanguage())
    {
        Localization().SetActiveLanguage(ALanguage);
    }
    ~TLanguageScope() { Localization().SetActiveLanguage(FBefore); }

private:
    uint16_t FBefore;
};

// Registers itself as the file dialog service for its lifetime and restores the previous service
// afterwards. Every Execute call is appended to Requests, and an empty Answer counts as a cancel.
class TScriptedFileDialog : public IFileDialogService
{
public:
    TScriptedFileDialog() { FBefore = SetFileDialogService(this); }
    ~TScriptedFileDialog() override { SetFileDialogService(FBefore); }

    bool Execute(const TFileDialogRequest& request, QStringList& chosen) override
    {
        Requests.append(request);
        // On a cancel, chosen is left untouched, which lets the tests check that FileName survives
        // a cancel.
        if (Answer.isEmpty())
            return false;
        chosen = Answer;
        return true;
    }

    QList<TFileDialogRequest> Requests;
    QStringList Answer;

private:
    IFileDialogService* FBefore = nullptr;
};

// Holds two image filters whose extensions and descriptions differ only in case, plus a TXT filter
// that is excluded from open dialogs. When merged, the two image filters appear under the first
// description, Images.
TFileFilters ImageFilters()
{
    TFileFilters filters;
    filters.AddFilter(QStringLiteral("jpg"), QStringLiteral("Images"));
    filters.AddFilter(QStringLiteral("PNG"), QStringLiteral("images"));
    // AddFilter returns the new filter as an lvalue, so its UseForOpen flag can be cleared in
    // place.
    filters.AddFilter(QStringLiteral("TXT"), QString()).UseForOpen = false;
    return filters;
}

} // namespace

TEST(baAppCmpns, FilterStrings)
{
    TLanguageScope english(LangEnglishUS);
    TFileFilter filter;
    // A default filter is for txt and is used for both open and save. Its display name upper-cases
    // the extension, and with no extension it falls back to the type name.
    EXPECT_EQ(filter.FileExt, QStringLiteral("txt"));
    EXPECT_TRUE(filter.UseForOpen && filter.UseForSave);
    filter.FileExt = QStringLiteral("TXT");
    EXPECT_EQ(filter.GetDisplayName(), QStringLiteral("TXT (*.txt)"));
    filter.FileExt.clear();
    EXPECT_EQ(filter.GetDisplayName(), QStringLiteral("TFileFilter"));

    const TFileFilters filters = ImageFilters();
    QStringList defaults;
    // With arguments (true, true, false, false), the open filters merge into one entry and no
    // all-files entry is added. defaults receives one extension per entry, here jpg.
    EXPECT_EQ(filters.GetFilterString(true, true, false, false, &defaults),
        QStringLiteral("Images (*.jpg, *.png)|*.jpg;*.png"));
    EXPECT_EQ(defaults, QStringList { QStringLiteral("jpg") });
    defaults.clear();
    // Here each filter is its own entry and all-files comes first. The all-files entry contributes
    // an empty default, so defaults lines up with the entries.
    EXPECT_EQ(filters.GetFilterString(true, false, true, false, &defaults),
        QStringLiteral("All Files (*.*)|*.*|Images (*.jpg)|*.jpg|images (*.png)|*.png"));
    EXPECT_EQ(defaults, (QStringList { QString(), QStringLiteral("jpg"), QStringLiteral("png") }));
    // With the first argument false, the TXT filter that is not for open is listed too, and the
    // last argument true appends all-files at the end.
    EXPECT_EQ(filters.GetFilterString(false, true, false, true),
        QStringLiteral("Images (*.jpg, *.png)|*.jpg;*.png|TXT (*.txt)|*.txt|All Files (*.*)|*.*"));

    // Conversion keeps the description and space-separated masks, drops the part after the pipe,
    // and turns *.* into *.
    EXPECT_EQ(FilterStringToQtFilters(filters.GetFilterString(true, true, false, true)),
        (QStringList { QStringLiteral("Images (*.jpg *.png)"), QStringLiteral("All Files (*)") }));
    // The Russian interface names all files in Russian.
    Localization().SetActiveLanguage(LangRussian);
    EXPECT_EQ(filters.GetFilterString(false, true, false, true),
        QStringLiteral("Images (*.jpg, *.png)|*.jpg;*.png|TXT (*.txt)|*.txt|Все файлы (*.*)|*.*"));
}

TEST(baAppCmpns, OpenDialogGetsQtFiltersAndKeepsNamesOnCancel)
{
    TLanguageScope english(LangEnglishUS);
    TScriptedFileDialog dialogs;
    TOpenSaveDialog dialog;
    dialog.Title = QStringLiteral("Open");
    dialog.SetFileFilters(ImageFilters());
    dialog.FileName = QStringLiteral("/tmp/a.jpg");

    // The scripted service has no answer, so this is a cancel: ExecuteOpen returns false and
    // FileName keeps its value.
    EXPECT_FALSE(dialog.ExecuteOpen());
    EXPECT_EQ(dialog.FileName, QStringLiteral("/tmp/a.jpg"));
    ASSERT_EQ(dialogs.Requests.size(), 1);
    const TFileDialogRequest& open = dialogs.Requests.last();
    EXPECT_EQ(open.Title, QStringLiteral("Open"));
    EXPECT_EQ(open.FileName, QStringLiteral("/tmp/a.jpg"));
    // Open requests demand an existing file and a single selection.
    EXPECT_TRUE(open.MustExist);
    EXPECT_FALSE(open.Multiple);
    EXPECT_EQ(open.Filters,
        (QStringList { QStringLiteral("Images (*.jpg *.png)"), QStringLiteral("All Files (*)") }));

    // osoDefaultFilterAll moves all-files to the front. osoOpenNoAllFiles drops it.
    // osoNoMergeOpenFilters keeps the two image filters as separate entries.
    const struct
    {
        TOpenSaveOptions options;
        QStringList filters;
    } cases[] = {
        { { osoDefaultFilterAll },
            { QStringLiteral("All Files (*)"), QStringLiteral("Images (*.jpg *.png)") } },
        { { osoOpenNoAllFiles, osoDefaultFilterAll }, { QStringLiteral("Images (*.jpg *.png)") } },
        { { osoNoMergeOpenFilters, osoOpenNoAllFiles },
            { QStringLiteral("Images (*.jpg)"), QStringLiteral("images (*.png)") } },
    };
    for (const auto& c : cases) {
        dialog.Options = c.options;
        // Answer is still empty, so each call cancels; only the recorded request's filters are
        // checked.
        dialog.ExecuteOpen();
        EXPECT_EQ(dialogs.Requests.last().Filters, c.filters);
    }

    dialogs.Answer = QStringList { QStringLiteral("/tmp/b.png") };
    EXPECT_TRUE(dialog.ExecuteOpen());
    EXPECT_EQ(dialog.FileName, QStringLiteral("/tmp/b.png"));

    dialogs.Answer = QStringList { QStringLiteral("/tmp/c.png"), QStringLiteral("/tmp/d.jpg") };
    // Multiple selection sends an empty FileName and returns the chosen list through Files(),
    // leaving FileName at its earlier value.
    EXPECT_TRUE(dialog.ExecuteOpenMultiple());
    EXPECT_TRUE(dialogs.Requests.last().Multiple);
    EXPECT_TRUE(dialogs.Requests.last().FileName.isEmpty());
    EXPECT_EQ(dialog.Files(), dialogs.Answer);
    EXPECT_EQ(dialog.FileName, QStringLiteral("/tmp/b.png"));
}

TEST(baAppCmpns, CommandLineItemsAreConsumed)
{
    // The seven items mix keys, name=value parameters, a quoted value, a bare name, a file name
    // and a Cyrillic key.
    TCommandLine line({ QStringLiteral("/debug"), QStringLiteral("workpath=C:\\Data"),
        QStringLiteral("/DEBUG"), QStringLiteral("Report.XLS"), QStringLiteral("title=\"a b\""),
        QStringLiteral("alone"), QStringLiteral("/Ключ") });
    EXPECT_EQ(line.Count(), 7);
    // Keys match regardless of ASCII case, and each successful extract removes one item. The
    // second /debug therefore removes the duplicate, and a third finds nothing.
    EXPECT_TRUE(line.ExtractKey(QStringLiteral("/Debug")));
    EXPECT_EQ(line.Count(), 6);
    EXPECT_TRUE(line.ExtractKey(QStringLiteral("/debug")));
    EXPECT_FALSE(line.ExtractKey(QStringLiteral("/debug")));
    // Only ASCII letters fold.
    EXPECT_FALSE(line.ExtractKey(QStringLiteral("/ключ")));
    EXPECT_TRUE(line.ExtractKey(QStringLiteral("/Ключ")));

    QString value;
    // Parameter names also match regardless of ASCII case. The value is the text after =, and the
    // quotes around a b are removed.
    EXPECT_TRUE(line.ExtractParam(QStringLiteral("WorkPath"), value));
    EXPECT_EQ(value, QStringLiteral("C:\\Data"));
    EXPECT_FALSE(line.ExtractParam(QStringLiteral("WorkPath"), value));
    EXPECT_TRUE(line.ExtractParam(QStringLiteral("TITLE"), value));
    EXPECT_EQ(value, QStringLiteral("a b"));
    value = QStringLiteral("x");
    // A bare item found as a parameter yields an empty value, replacing x. With clmValue the item
    // stays in the list, and it is the one left at the end.
    EXPECT_TRUE(line.FindItem(clkParam, clmValue, value, QStringLiteral("Alone")));
    EXPECT_TRUE(value.isEmpty());

    // With the extra argument 1, the search misses Report.XLS, which is item 0 once the others are
    // gone. Without it, the mask matches regardless of case, and clmValueRemove both returns the
    // item and removes it.
    EXPECT_FALSE(line.FindItem(clkMask, clmValue, value, QStringLiteral("*.xls"), 1));
    EXPECT_TRUE(line.FindItem(clkMask, clmValueRemove, value, QStringLiteral("*.xls")));
    EXPECT_EQ(value, QStringLiteral("Report.XLS"));
    EXPECT_EQ(line.Count(), 1);
}
