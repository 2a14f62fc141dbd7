#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace ostrivane::foundation {

/// Outcome of an operation that can fail: ok, or an error number with a readable message.
class [[nodiscard]] Status
{
public:
    Status() = default;
    static Status success() { return Status(); }
    static Status failure(QString message, int code = 1) { return Status(code, std::move(message)); }

    bool ok() const { return m_code == 0; }
    explicit operator bool() const { return ok(); }
    int code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    Status(int code, QString message) : m_code(code == 0 ? 1 : code), m_message(std::move(message)) {}
    int m_code = 0;
    QString m_message;
};

/// A value, or the Status that says why there is none.
template<typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Status error) : m_status(std::move(error)) { Q_ASSERT(!m_status.ok()); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const Status &status() const { return m_status; }
    const QString &message() const { return m_status.message(); }

private:
    std::optional<T> m_value;
    Status m_status;
};

} // namespace ostrivane::foundation
