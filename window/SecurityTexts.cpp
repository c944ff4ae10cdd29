/*
 * Turns an exception from the connection engine into a Russian sentence for the user.
 * SecurityFailureText tries the exception types one after another and words the first that
 * matches, with helpers for the refusals that carry details of their own. Bytes that come from the
 * engine or the server pass through Shown before they enter a sentence.
 */
#include "SecurityTexts.h"

#include "IdFTP.h"
#include "IdSSHException.h"
#include "IdTLSException.h"
#include "ServerText.h"

namespace {

// Texts of the engine and of the server: UTF-8 where they are, else the legacy code page.
QString Shown(const std::string& bytes) {
  // Trimmed because the result is set inside a sentence, where a line end left on it would break
  // the text.
  return ServerText(bytes, TServerCodePage::Windows1251).trimmed();
}

QString HostKeyText(const EIdSSHHostKeyRefused& refusal) {
  const QString key = Shown(refusal.KeyType()) + u' ' + Shown(refusal.Fingerprint());
  switch (refusal.Problem()) {
    case TIdHostKeyProblem::Changed:
      return QStringLiteral("Ключ сервера изменился: %1. Соединение не установлено.").arg(key);
    case TIdHostKeyProblem::Pinned:
      return QStringLiteral(
                 "Сервер предъявил не тот ключ, которому вы доверились: %1. "
                 "Соединение не установлено.")
          .arg(key);
    // Shares the return below the switch, which also covers a value outside the enumerators.
    // Without a default label a compiler can warn when a new problem is not handled here.
    case TIdHostKeyProblem::Unknown:
      break;
  }
  return QStringLiteral("Ключ сервера неизвестен: %1. Соединение не установлено.").arg(key);
}

QString RefusedTLSText(const EIdFTPTLSRefused& refusal) {
  // Both values go into one arg() call, which fills the places in a single pass, so a "%1" inside
  // the server's reply is shown as it stands. Code 500 with the text "Unknown command" reads «500
  // Unknown command».
  return QStringLiteral(
             "Сервер не предлагает шифрование (FTP через TLS): на AUTH TLS он ответил "
             "«%1 %2». Соединение не установлено.")
      .arg(QString::number(refusal.ReplyCode()), Shown(refusal.ReplyText()));
}

}  // namespace

// Returns a clause in lower case without a full stop, because SecurityFailureText sets it after a
// colon and adds the rest.
QString CertificateProblemText(const EIdTLSCertificateRefused& refusal) {
  switch (refusal.Problem()) {
    case TIdCertificateProblem::NoCertificate:
      return QStringLiteral("сервер не предъявил сертификат");
    case TIdCertificateProblem::NotPinned:
      return QStringLiteral("это не тот сертификат, которому вы доверились для этого сервера");
    case TIdCertificateProblem::NotTheControls:
      return QStringLiteral("соединение для данных предъявило другой сертификат, чем управляющее");
    case TIdCertificateProblem::SelfSigned:
      return QStringLiteral(
          "сертификат самоподписанный: его не заверил ни один известный удостоверяющий центр");
    case TIdCertificateProblem::UnknownIssuer:
      return QStringLiteral("сертификат заверен неизвестным удостоверяющим центром");
    case TIdCertificateProblem::Expired:
      return QStringLiteral("срок действия сертификата истёк");
    case TIdCertificateProblem::NotYetValid:
      return QStringLiteral("срок действия сертификата ещё не начался");
    case TIdCertificateProblem::WrongName:
      return QStringLiteral("сертификат выдан на другое имя или адрес");
    case TIdCertificateProblem::Other:
      break;
  }
  // The checks have many more verdicts than a user meets; their own words name the rare ones.
  return QStringLiteral("ошибка проверки (%1)").arg(Shown(refusal.Reason()));
}

QString SecurityFailureText(const std::exception& failure) {
  if (const auto* refusal = dynamic_cast<const EIdFTPTLSRefused*>(&failure); refusal != nullptr) {
    return RefusedTLSText(*refusal);
  }
  if (const auto* refusal = dynamic_cast<const EIdTLSCertificateRefused*>(&failure); refusal != nullptr) {
    return QStringLiteral("Сертификат сервера не принят: %1. Соединение не установлено.")
        .arg(CertificateProblemText(*refusal));
  }
  // Tested after the certificate refusal: dynamic_cast also matches derived classes, so a general
  // test placed first could take such a refusal and lose its specific wording.
  if (dynamic_cast<const EIdTLSError*>(&failure) != nullptr) {
    return QStringLiteral("Защищённое соединение не установлено: %1").arg(Shown(failure.what()));
  }
  if (const auto* refusal = dynamic_cast<const EIdSSHHostKeyRefused*>(&failure); refusal != nullptr) {
    return HostKeyText(*refusal);
  }
  // The empty string is a signal, not a message: TForm1::Connect then rethrows the original
  // exception.
  return QString();
}
