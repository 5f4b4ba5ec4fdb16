#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <string>

namespace chromaloom {

// Memory the system refused, said in words: "out of memory: the system
// refused 768.0 MiB for a 16384 x 16384 colour image". Still a bad_alloc, for
// code that handles any refusal alike.
class OutOfMemory : public std::bad_alloc {
public:
    OutOfMemory(const std::string& purpose, std::size_t bytes);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// An exception's message for the user: a refusal of memory that says no more
// than "std::bad_alloc" is put in words.
std::string FailureInWords(const std::exception& error);

} // namespace chromaloom
