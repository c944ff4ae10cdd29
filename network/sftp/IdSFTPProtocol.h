#pragma once
// The numbers of the SFTP protocol, version 3: packet types, open flags and status codes.

#include <cstdint>
#include <string>

constexpr uint8_t SSH_FXP_INIT = 1;
constexpr uint8_t SSH_FXP_VERSION = 2;
constexpr uint8_t SSH_FXP_OPEN = 3;
constexpr uint8_t SSH_FXP_CLOSE = 4;
constexpr uint8_t SSH_FXP_READ = 5;
constexpr uint8_t SSH_FXP_WRITE = 6;
constexpr uint8_t SSH_FXP_FSTAT = 8;
constexpr uint8_t SSH_FXP_SETSTAT = 9;
constexpr uint8_t SSH_FXP_OPENDIR = 11;
constexpr uint8_t SSH_FXP_READDIR = 12;
constexpr uint8_t SSH_FXP_REMOVE = 13;
constexpr uint8_t SSH_FXP_MKDIR = 14;
constexpr uint8_t SSH_FXP_RMDIR = 15;
constexpr uint8_t SSH_FXP_REALPATH = 16;
constexpr uint8_t SSH_FXP_STAT = 17;
constexpr uint8_t SSH_FXP_STATUS = 101;
constexpr uint8_t SSH_FXP_HANDLE = 102;
constexpr uint8_t SSH_FXP_DATA = 103;
constexpr uint8_t SSH_FXP_NAME = 104;
constexpr uint8_t SSH_FXP_ATTRS = 105;

constexpr uint32_t SSH_FXF_READ = 0x01;
constexpr uint32_t SSH_FXF_WRITE = 0x02;
constexpr uint32_t SSH_FXF_APPEND = 0x04;
constexpr uint32_t SSH_FXF_CREAT = 0x08;
constexpr uint32_t SSH_FXF_TRUNC = 0x10;

constexpr uint32_t SSH_FX_OK = 0;
constexpr uint32_t SSH_FX_EOF = 1;
constexpr uint32_t SSH_FX_NO_SUCH_FILE = 2;
constexpr uint32_t SSH_FX_PERMISSION_DENIED = 3;
constexpr uint32_t SSH_FX_FAILURE = 4;

// The text for a status whose message the server left empty.
std::string SFTPStatusText(uint32_t code);
