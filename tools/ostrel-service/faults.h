#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel::service {

// A non-zero code the service answers in the envelope, with the message it starts with.
struct Fault {
    int code;
    std::string_view message;
};

namespace faults {
// The client tests 1400 with "no rows" (wipes its state and signs in anew) and 1507 (forced sign-out).
inline constexpr Fault noRows{1400, "no rows"};
inline constexpr Fault notSignedIn{1401, "not signed in: no Authorization header"};
inline constexpr Fault wrongPassword{1402, "wrong account or password"};
inline constexpr Fault alreadyBound{1403, "already bound"};
inline constexpr Fault wrongCode{1404, "wrong or expired verification code"};
inline constexpr Fault notSupported{1405, "not supported by this service"};
inline constexpr Fault tooManyDevices{1507,
                                      "too many devices are signed in to this account; this device was signed out"};
inline constexpr Fault badRequest{4000, "bad request"};
inline constexpr Fault badField{4001, "missing or invalid field"};
inline constexpr Fault noSuchEndpoint{4004, "no such endpoint"};
inline constexpr Fault wrongMethod{4005, "method not allowed"};
inline constexpr Fault bodyTooLarge{4013, "request body too large"};
inline constexpr Fault internal{5000, "internal error"};

inline constexpr std::array all{noRows,  notSignedIn,    wrongPassword,  alreadyBound, wrongCode,
                                notSupported, tooManyDevices, badRequest, badField, noSuchEndpoint,
                                wrongMethod, bodyTooLarge, internal};
} // namespace faults

// Thrown by a handler; the envelope carries the fault's code and "message: detail".
class ApiError : public std::runtime_error {
public:
    explicit ApiError(const Fault &fault, std::string_view detail = {})
        : std::runtime_error(detail.empty() ? std::string(fault.message)
                                            : std::string(fault.message) + ": " + std::string(detail)),
          code_(fault.code) {}
    [[nodiscard]] int code() const { return code_; }

private:
    int code_;
};

} // namespace ostrel::service
