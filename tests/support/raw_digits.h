// The digits of a result written in the raw layout ("-fancy:raw"), read
// back from the calculator's output.
#pragma once

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

// The digits after the point of a raw result line "name = 3.1415...",
// where head is the line up to and including the point; "" without one.
inline std::string raw_fraction(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  std::string digits;
  for (std::size_t i = at + head.size(); i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
    digits += text[i];
  }
  return digits;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
