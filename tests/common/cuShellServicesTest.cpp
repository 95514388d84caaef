/*
 * Checks three shell helpers. HelpPageURL builds an address only once a help host is set, and adds
 * a percent-encoded page query when a page name is given. Style returns the value last set.
 * ContainsDigits counts neither an underscore mask nor an Arabic-Indic digit. Host and style are
 * reset at the end so other tests see the defaults.
 */
#include "common/cuShellServices.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

TEST(cuShellServices, HelpPageURLAndContainsDigits)
{
    EXPECT_EQ(HelpPageURL(QStringLiteral("formula")), QString()); // no host configured: no address
    SetHelpHost(QStringLiteral("help.example.test"));
    EXPECT_EQ(HelpPageURL(QString()), QStringLiteral("https://help.example.test/applications/quorvin/help/"));
    EXPECT_EQ(HelpPageURL(QStringLiteral("formula")),
        QStringLiteral("https://help.example.test/applications/quorvin/help/?page=formula"));
    EXPECT_EQ(HelpPageURL(QStringLiteral("a&b c")),
        QStringLiteral("https://help.example.test/applications/quorvin/help/?page=a%26b%20c"));
    SetHelpHost(QString());

    EXPECT_EQ(Style(), 0);
    SetStyle(3);
    EXPECT_EQ(Style(), 3);
    SetStyle(0);

    struct Case
    {
        const char16_t* text;
        bool digits;
    };
    for (const Case& c : { Case { u"", false }, Case { u"__.__.____", false }, Case { u"12.__.____", true },
             Case { u"abc9", true }, Case { u"\u0663", false } /* Arabic-Indic three */ })
        EXPECT_EQ(ContainsDigits(QString::fromUtf16(c.text)), c.digits)
            << QString::fromUtf16(c.text).toStdString();
}
