#pragma once
// Certificates made with the openssl command when a test suite starts, in a temporary directory that
// goes with the object: a test authority, a server certificate it signed for 127.0.0.1, ::1 and localhost,
// one it signed for another name, one naming localhost in its subject only, and a self-signed one for
// 127.0.0.1.

#include <filesystem>
#include <string>

class TestCertificates {
 public:
  // Throws std::runtime_error with openssl's output when a certificate cannot be made.
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  struct TPair {
    std::string Certificate;  // PEM file
    std::string Key;          // PEM file
  };

  std::string AuthorityFile() const { return (directory_ / "ca.pem").string(); }
  TPair Loopback() const { return Pair("loopback"); }
  TPair OtherName() const { return Pair("other"); }
  TPair SelfSigned() const { return Pair("self"); }
  // Signed by the authority, naming localhost in its subject only, with no alternative names.
  TPair SubjectOnly() const { return Pair("subject"); }

  // "AA:BB:..." as the openssl command prints it.
  static std::string Fingerprint(const std::string& certificateFile);

 private:
  TPair Pair(const std::string& name) const;
  void Make(const std::string& name, const std::string& subjectName, const std::string& alternativeNames,
            bool signedByAuthority) const;

  std::filesystem::path directory_;
};
