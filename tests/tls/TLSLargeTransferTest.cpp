// A 3 GiB download and upload over TLS through vsftpd: every byte arrives in place and the progress
// counts climb past 2^31. Neither side holds the file: the server's copy is sparse with a few written
// blocks, and the client checks the bytes against the expected content as they go by.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "IdFTP.h"
#include "LargeFile.h"
#include "RealFtpServer.h"
#include "TestCertificates.h"

namespace {

using namespace large_file;

class TLSLargeTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    RealFtpServerOptions options;
    options.tls = true;
    options.certificateFile = certificates_.Loopback().Certificate;
    options.keyFile = certificates_.Loopback().Key;
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
    ftp_.RecvBufferSize = 1024;
    ftp_.SendBufferSize = 8092;
    ftp_.ReadTimeout = 120000;
    ftp_.DataTimeout = 120000;
    ftp_.Passive = true;
    ftp_.Host = server_->Host();
    ftp_.Port = server_->Port();
    ftp_.Username = server_->User();
    ftp_.Password = server_->Password();
    ftp_.TLSMode = tlsRequired;
    ftp_.TLSCAFile = certificates_.AuthorityFile();
    ftp_.ConnectAndLogin();
    ftp_.OnWork = [this](TIdComponent*, TWorkMode, int64_t count) {
      wentBack_ = wentBack_ || count <= lastCount_;
      lastCount_ = count;
    };
  }

  TestCertificates certificates_;
  std::unique_ptr<RealFtpServer> server_;
  LargeContent content_;
  TIdFTP ftp_;
  int64_t lastCount_ = 0;
  bool wentBack_ = false;
};

TEST_F(TLSLargeTransferTest, ThreeGibibyteDownloadArrivesWhole) {
  content_.PutOn(*server_, "large.bin");
  CheckingSink sink(content_);
  ftp_.RetrieveToStream("large.bin", sink, false);
  EXPECT_EQ(sink.Size(), kSize);
  EXPECT_EQ(sink.firstDifference, -1);
  EXPECT_EQ(lastCount_, kSize);
  EXPECT_FALSE(wentBack_);
}

TEST_F(TLSLargeTransferTest, ThreeGibibyteUploadArrivesWhole) {
  GeneratedSource source(content_);
  ftp_.StoreFromStream(source, "uploaded.bin", false);
  EXPECT_EQ(lastCount_, kSize);
  EXPECT_FALSE(wentBack_);

  CheckingSink check(content_);
  check.CheckCopyOn(*server_, "uploaded.bin");
  EXPECT_EQ(check.Size(), kSize);
  EXPECT_EQ(check.firstDifference, -1);
}

}  // namespace
