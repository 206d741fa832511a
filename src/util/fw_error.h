// The one exception type of Kavrel: an error that ends a command and is shown to the user
// by the command's caller (message box in the window, standard error on the command line).
#pragma once

#include <QString>
#include <exception>
#include <string>

class TKavrelError : public std::exception {
 public:
  explicit TKavrelError(QString message)
      : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};
