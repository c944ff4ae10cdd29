#pragma once
// A file for downloads that takes received bytes straight from the socket: the kernel moves them
// socket → pipe → file with splice, and no byte passes through this process's memory. A file system
// that refuses splice makes the first move hand its bytes back; the download then goes on the
// ordinary way.

#include <cstdint>
#include <string>

#include "FileStream.h"
#include "SocketSink.h"

class TSplicingFileStream : public TFileStream, public TSocketSink {
 public:
  TSplicingFileStream(const std::string& path, TMode mode);
  ~TSplicingFileStream() override;

  int64_t TakeFromSocket(int socket, int64_t max, std::string& taken) override;

 protected:
  // One splice from the pipe into the file at *offset, which it advances; as splice(2).
  virtual int64_t SpliceFromPipe(int pipe, int file, int64_t* offset, int64_t count);

 private:
  bool OpenPipe();
  // The next count bytes of the pipe, read the ordinary way.
  std::string DrainPipe(int64_t count);
  bool MovePipeToFile(int64_t count);

  int pipe_[2] = {-1, -1};
  int64_t pipeCapacity_ = 0;
  // Set once a splice into the file worked; a refusal after that is a write failure.
  bool spliced_ = false;
  bool refused_ = false;
};
