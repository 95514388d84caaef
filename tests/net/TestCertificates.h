// Test certificates made at run time with OpenSSL: a private certificate
// authority and server certificates it signs. Nothing is written to disk.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

struct TTestIdentity
{
    QSslCertificate Certificate;
    QSslKey Key;
};

// A self-signed certificate authority (EC P-256), valid from a day ago for
// ten years.
TTestIdentity MakeTestCA(const QString& commonName);

// A server certificate signed by the CA for the given names (subject
// alternative names: "IP:127.0.0.1", "DNS:localhost"), valid from
// now + notBeforeDays to now + notAfterDays.
TTestIdentity MakeTestServerCertificate(
    const TTestIdentity& ca, const QStringList& altNames, int notBeforeDays = -1, int notAfterDays = 365);
