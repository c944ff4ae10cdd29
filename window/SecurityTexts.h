#pragma once
// The window's own words, in Russian, about what guards a connection: why a server certificate was
// refused, and the failures of TLS, certificates and host keys that end a connect in an error box. The
// engine's English texts stay for the traffic trace and the command line.

#include <exception>

#include <QString>

class EIdTLSCertificateRefused;

// Why the checks refused the certificate, as the certificate question and the error box say it.
QString CertificateProblemText(const EIdTLSCertificateRefused& refusal);

// The error box's text for a failure of the connection's security; empty for any other failure, whose
// own text the box shows.
QString SecurityFailureText(const std::exception& failure);
