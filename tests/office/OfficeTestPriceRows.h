// A row set of three rows whose field "N" is 10, 20, 30 and sums to "60",
// handing over one merge rule (the cells named by the caller) after its
// rows: the writers' template tests.
#pragma once

#include "engine/unMacros.h"

#include <QStringList>

class TPriceRows : public TMacroRows
{
public:
    TPriceRows(const QString& ACell, const QString& AFarCell, int AAddFontStyle = 0)
        : FCell(ACell)
        , FFarCell(AFarCell)
        , FAddFontStyle(AAddFontStyle)
    {
    }
    bool CanSumm(const QString& AFieldName) override { return AFieldName == QLatin1String("N"); }
    bool Eof() override { return FIndex >= 3; }
    void GetFieldNames(QStringList& AFieldNames, QStringList* ACaptions) override
    {
        AFieldNames << QStringLiteral("N");
        TMacroRows::GetFieldNames(AFieldNames, ACaptions);
    }
    QString GetValue(const QString& AFieldName) override
    {
        if (AFieldName == QLatin1String("N"))
            return QString::number((FIndex + 1) * 10);
        return TMacroRows::GetValue(AFieldName);
    }
    QString GetSumm(const QString& /*AFieldName*/) override { return QStringLiteral("60"); }
    void AfterGetSumm(TMacroCellRules& ARules) override
    {
        TMacroCellRule rule;
        rule.Cell = FCell;
        rule.FarCell = FFarCell;
        rule.MergeMode = mcrmmUnionTexts;
        rule.AddFontStyle = FAddFontStyle;
        ARules.push_back(rule);
    }

private:
    QString FCell;
    QString FFarCell;
    int FAddFontStyle;
};
