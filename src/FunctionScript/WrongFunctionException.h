#pragma once

#include <QString>
#include <exception>
#include <string>

namespace player {

// Raised by the script tokenizer when a script cannot be read.
class WrongFunctionException : public std::exception {
public:
    static const QString exceptionName;
    static const QString invalidDeclaration;
    static const QString invalidCreation;

    explicit WrongFunctionException(QString reason);

    QString name() const { return exceptionName; }
    const QString& reason() const { return reason_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString reason_;
    std::string what_;
};

} // namespace player
