#pragma once

#include <stdexcept>
#include <string>

namespace quillon {

// Base of every error the program reports to the user: the message is
// complete and meant to be shown as it is.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A cell or field text that is not a number.
class ConvertError : public Error {
 public:
  using Error::Error;
};

// A file that cannot be read, written or understood.
class FileError : public Error {
 public:
  using Error::Error;
};

}  // namespace quillon
