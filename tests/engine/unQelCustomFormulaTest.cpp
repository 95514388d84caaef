/*
 * Tests how TQelCustomFormula resolves {GLOBAL.name} links through the hooks set with
 * SetQelGlobalValuesHooks. The fixture's hooks list three global values and build a
 * TMapGlobalValues from a copy of FValues. Each build is counted in FCreated. TearDown clears the
 * hooks so later tests start without them. TTestQelFormula puts its own link, Own, in front of the
 * inherited ones, so the tests show descendant links and global links working together in one
 * formula and in one link list.
 */
#include "engine/unQelCustomFormula.h"

#include "support/TestUtils.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// A set of global values held in a map; counts how many sets were made.
class TMapGlobalValues : public IQelGlobalValues
{
public:
    explicit TMapGlobalValues(QMap<QString, QString> values)
        : FValues(std::move(values))
    {
    }
    // The link is the address of the stored value, so it stays valid only while this object and
    // its map entry exist. Null means the name is unknown, and QMap keys are matched
    // case-sensitively.
    void* Find(const QString& name) override
    {
        auto it = FValues.find(name);
        return it == FValues.end() ? nullptr : &it.value();
    }
    // The link is matched by address against every stored value, so only pointers handed out by
    // Find yield text. Any other pointer returns false.
    bool MacroValueText(void* link, QString& text) override
    {
        for (auto it = FValues.begin(); it != FValues.end(); ++it)
            if (&it.value() == link) {
                text = it.value();
                return true;
            }
        return false;
    }

private:
    QMap<QString, QString> FValues;
};

// A descendant with one link of its own.
class TTestQelFormula : public TQelCustomFormula
{
public:
    using TQelCustomFormula::TQelCustomFormula;
    int Own = 0;
    // Own is checked before the inherited lookup. Every other name, including GLOBAL ones, goes to
    // the base class.
    void* GetLinkByName(const QString& name) override
    {
        if (name == QStringLiteral("Own"))
            return &Own;
        return TQelCustomFormula::GetLinkByName(name);
    }
    TFormulaValue GetLinkValue(void* link) override
    {
        if (link == &Own)
            return TFormulaValue::FromInt(7);
        return TQelCustomFormula::GetLinkValue(link);
    }
    void GetAvailableLinks(QStringList& list) override
    {
        // Each entry is the link name and its description joined by character code 1.
        list << QStringLiteral("Own") + QChar(1) + QStringLiteral("Своя ссылка");
        TQelCustomFormula::GetAvailableLinks(list);
    }
};

class unQelCustomFormula : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TQelGlobalValuesHooks hooks;
        // Both hooks check that they receive the fixture's database pointer. This shows the
        // formula passes on the pointer given to New.
        hooks.ListGlobalValues = [this](TQelDataBase* db) {
            EXPECT_EQ(db, FDataBase);
            QList<TQelGlobalValueInfo> list;
            list.append({ QStringLiteral("Phone"), QStringLiteral("Телефон"),
                QStringLiteral("Гостиница") + QChar(1) + QStringLiteral("Контакты"), false, false });
            list.append({ QStringLiteral("OldFax"), QStringLiteral("Факс"), QString(), true, false });
            list.append({ QStringLiteral("Rooms"), QStringLiteral("Номера"), QString(), false, true });
            return list;
        };
        hooks.CreateGlobalValues = [this](TQelDataBase* db) -> std::unique_ptr<IQelGlobalValues> {
            EXPECT_EQ(db, FDataBase);
            ++FCreated;
            // The set gets a copy of FValues made at this moment, so later edits to FValues do not
            // reach it.
            return std::make_unique<TMapGlobalValues>(FValues);
        };
        SetQelGlobalValuesHooks(hooks);
    }
    void TearDown() override { SetQelGlobalValuesHooks({}); }

    TQelDataBase* FDataBase = reinterpret_cast<TQelDataBase*>(0x1000);
    QMap<QString, QString> FValues { { QStringLiteral("Phone"), QStringLiteral("+7 495 000-00-00") },
        { QStringLiteral("Count"), QStringLiteral("12") } };
    int FCreated = 0;
};

} // namespace

TEST_F(unQelCustomFormula, GlobalLinksResolveThroughTheHooks)
{
    TOwnedPtr<TTestQelFormula> f = New<TTestQelFormula>(FDataBase);
    EXPECT_EQ(f->DataBase(), FDataBase);
    // Count holds the text "12" and Own gives 7, so the sum is 19. It is joined to the phone text
    // with " / ".
    f->SetFormula(QStringLiteral("{GLOBAL.Phone}&\" / \"&({GLOBAL.Count}+{Own})"));
    ASSERT_TRUE(f->Error().isEmpty()) << f->Error().toStdString();
    const TFormulaValue v = f->CalcValue();
    EXPECT_EQ(v.Kind(), fvkText);
    EXPECT_EQ(v.AsText(), QStringLiteral("+7 495 000-00-00 / 19"));

    // the set is made once and kept: later changes are not seen
    FValues[QStringLiteral("Phone")] = QStringLiteral("changed");
    f->SetFormula(QStringLiteral("{GLOBAL.Phone}"));
    EXPECT_EQ(FormulaValueToText(f->CalcValue()), QStringLiteral("+7 495 000-00-00"));
    EXPECT_EQ(FCreated, 1);
}

TEST_F(unQelCustomFormula, PrefixIsCaseSensitiveAndUnknownNamesFail)
{
    TOwnedPtr<TQelCustomFormula> f = New<TQelCustomFormula>(FDataBase);
    f->SetFormula(QStringLiteral("{global.Phone}"));
    EXPECT_EQ(f->LinkError(), QStringLiteral("Не найдено значение по ссылке {global.Phone}"));
    // The lowercase prefix is not treated as global, so no set of values is made.
    EXPECT_EQ(FCreated, 0); // passed to the inherited lookup
    f->SetFormula(QStringLiteral("{GLOBAL.Nothing}"));
    EXPECT_EQ(f->LinkError(), QStringLiteral("Не найдено значение по ссылке {GLOBAL.Nothing}"));
    // The name after the prefix is matched case-sensitively, so phone does not find Phone.
    f->SetFormula(QStringLiteral("{GLOBAL.phone}"));
    EXPECT_FALSE(f->LinkError().isEmpty());
}

TEST_F(unQelCustomFormula, AvailableLinksListGlobalValuesWithCodeOneSeparators)
{
    TOwnedPtr<TTestQelFormula> f = New<TTestQelFormula>(FDataBase);
    QStringList links;
    f->GetAvailableLinks(links);
    const QChar s(1);
    // Only Phone is listed. OldFax and Rooms each have one of the two flags set and are left out.
    // Phone's third field keeps its own inner code-one separator.
    EXPECT_EQ(links,
        QStringList({ QStringLiteral("Own") + s + QStringLiteral("Своя ссылка"),
            QStringLiteral("GLOBAL.Phone") + s + QStringLiteral("Телефон") + s + QStringLiteral("Гостиница")
                + s + QStringLiteral("Контакты") }));
    EXPECT_EQ(FCreated, 0); // listing makes no set of values
}

TEST_F(unQelCustomFormula, WithoutHooksNoGlobalValues)
{
    // With empty hooks, no global links are listed. A GLOBAL link then fails with the same message
    // as an unknown name.
    SetQelGlobalValuesHooks({});
    TOwnedPtr<TQelCustomFormula> f = New<TQelCustomFormula>(nullptr);
    QStringList links;
    f->GetAvailableLinks(links);
    EXPECT_TRUE(links.isEmpty());
    f->SetFormula(QStringLiteral("{GLOBAL.Phone}"));
    EXPECT_EQ(f->Error(), QStringLiteral("Не найдено значение по ссылке {GLOBAL.Phone}"));
}
