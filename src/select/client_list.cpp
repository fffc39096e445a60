#include "select/client_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "files/errno_text.h"

namespace la::select {
namespace {

constexpr std::string_view kBlanks = " \t\r";

std::string_view Trimmed(std::string_view text) {
  const size_t from = text.find_first_not_of(kBlanks);
  if (from == std::string_view::npos) return {};
  return text.substr(from, text.find_last_not_of(kBlanks) + 1 - from);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The 128 bits of an IPv4 or IPv6 address written as `text`, and how many
// of them IPv4 leaves to a prefix (96 for IPv4); nothing for any other text.
struct Address {
  std::array<uint64_t, 2> bits;
  int prefix_base;
};
// The fast case of ReadAddress: a dotted IPv4 address, four numbers of one
// to three digits up to 255, as inet_pton reads them.
std::optional<Address> ReadIpv4(std::string_view text) {
  if (text.size() < 7 || text.size() > 15) return std::nullopt;
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto digit = [&] {
    return p != end && static_cast<unsigned char>(*p - '0') <= 9;
  };
  uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (p == end || *p++ != '.')) return std::nullopt;
    if (!digit()) return std::nullopt;
    uint32_t number = static_cast<uint32_t>(*p++ - '0');
    // inet_pton takes no leading zero ("01").
    if (digit()) {
      if (number == 0) return std::nullopt;
      number = number * 10 + static_cast<uint32_t>(*p++ - '0');
      if (digit()) {
        number = number * 10 + static_cast<uint32_t>(*p++ - '0');
        if (number > 255) return std::nullopt;
      }
    }
    value = value << 8 | number;
  }
  if (p != end) return std::nullopt;
  return Address{{0, uint64_t{0xffff} << 32 | value}, 96};
}

std::optional<Address> ReadAddress(std::string_view text) {
  // Most clients are IPv4 addresses, whose reading inet_pton makes costly;
  // only a text with a ':' can be an IPv6 address.
  if (std::optional<Address> ipv4 = ReadIpv4(text)) return ipv4;
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  // The longest address text, "ffff:...:255.255.255.255", is 45 bytes.
  char buffer[64];
  if (text.empty() || text.size() >= sizeof buffer) return std::nullopt;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  unsigned char bytes[16] = {};
  int base = 0;
  if (inet_pton(AF_INET, buffer, bytes + 12) == 1) {
    bytes[10] = bytes[11] = 0xff;
    base = 96;
  } else if (inet_pton(AF_INET6, buffer, bytes) != 1) {
    return std::nullopt;
  }
  Address address{{0, 0}, base};
  for (int i = 0; i < 16; ++i) {
    address.bits[i / 8] = address.bits[i / 8] << 8 | bytes[i];
  }
  return address;
}

std::array<uint64_t, 2> Masked(std::array<uint64_t, 2> bits, int prefix) {
  if (prefix <= 64) {
    bits[1] = 0;
    bits[0] = prefix == 0 ? 0 : bits[0] & ~uint64_t{0} << (64 - prefix);
  } else if (prefix < 128) {
    bits[1] &= ~uint64_t{0} << (128 - prefix);
  }
  return bits;
}

// Whether `name` is a host name: letters, digits, "-", "_" and "." between
// labels, the last label not all digits (that is an address, or a mistyped
// one).
bool IsHostName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  const std::string_view last = name.substr(name.rfind('.') + 1);
  if (last.find_first_not_of("0123456789") == std::string_view::npos) {
    return false;
  }
  char before = '\0';
  for (const char c : name) {
    const bool label_byte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!label_byte && (c != '.' || before == '.')) return false;
    before = c;
  }
  return true;
}

// The entries of the file `name`, or the reason it cannot be read.
bool ReadEntryFile(const std::string& name, std::vector<std::string>& entries,
                   std::string& error) {
  std::FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) {
    error = "cannot read " + name + ": " + ErrnoText(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  const int read_error = errno;
  std::fclose(file);
  if (failed) {
    error = "cannot read " + name + ": " + ErrnoText(read_error);
    return false;
  }
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    line = Trimmed(line.substr(0, line.find('#')));
    if (!line.empty()) entries.emplace_back(line);
    at = end + 1;
  }
  return true;
}

}  // namespace

void ClientList::BitsSet::Insert(const Bits& bits) {
  if (Contains(bits)) return;
  if (2 * (size_ + 1) > slots_.size()) {
    // Twice the slots, and every address placed again.
    std::vector<Bits> old;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (used_[i]) old.push_back(slots_[i]);
    }
    const size_t count = std::max<size_t>(16, slots_.size() * 2);
    slots_.assign(count, Bits{});
    used_.assign(count, 0);
    size_ = 0;
    for (const Bits& each : old) Insert(each);
  }
  size_t at = Slot(bits);
  while (used_[at]) at = (at + 1) & (slots_.size() - 1);
  slots_[at] = bits;
  used_[at] = 1;
  ++size_;
}

bool ClientList::BitsSet::Contains(const Bits& bits) const {
  if (size_ == 0) return false;
  for (size_t at = Slot(bits); used_[at]; at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at][0] == bits[0] && slots_[at][1] == bits[1]) return true;
  }
  return false;
}

std::string ClientList::Add(std::string_view text) {
  std::vector<std::string> entries;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = Trimmed(text.substr(at, end - at));
    if (entry.starts_with('@')) {
      std::string error;
      if (!ReadEntryFile(std::string(entry.substr(1)), entries, error)) {
        return error;
      }
    } else {
      entries.emplace_back(entry);
    }
    at = end + 1;
  }
  // All or nothing: the tables grow only once every entry is known good.
  std::vector<Ranges> ranges = ranges_;
  std::unordered_set<std::string> hosts = hosts_;
  std::unordered_set<std::string> domains = domains_;
  for (const std::string& entry : entries) {
    if (!AddEntry(entry, ranges, hosts, domains)) {
      return "'" + entry + "' is no address, address range or host name";
    }
  }
  ranges_ = std::move(ranges);
  hosts_ = std::move(hosts);
  domains_ = std::move(domains);
  entries_ += entries.size();
  MakeSinglesFilter();
  return "";
}

bool ClientList::AddEntry(std::string_view entry, std::vector<Ranges>& ranges,
                          std::unordered_set<std::string>& hosts,
                          std::unordered_set<std::string>& domains) const {
  const size_t slash = entry.find('/');
  std::optional<Address> address = ReadAddress(entry.substr(0, slash));
  if (address) {
    int prefix = 128;
    if (slash != std::string_view::npos) {
      const std::string_view length = entry.substr(slash + 1);
      int value = -1;
      const auto [end, error] =
          std::from_chars(length.data(), length.data() + length.size(), value);
      if (error != std::errc() || end != length.data() + length.size() ||
          length.empty() || value < 0 || value > 128 - address->prefix_base) {
        return false;
      }
      prefix = address->prefix_base + value;
    }
    auto place =
        std::find_if(ranges.begin(), ranges.end(),
                     [&](const Ranges& r) { return r.prefix == prefix; });
    if (place == ranges.end()) {
      ranges.push_back({prefix, {}});
      place = ranges.end() - 1;
    }
    place->masked.Insert(Masked(address->bits, prefix));
    return true;
  }
  if (entry.starts_with("*.")) {
    if (!IsHostName(entry.substr(2))) return false;
    domains.insert(Lower(entry.substr(2)));
    return true;
  }
  if (!IsHostName(entry)) return false;
  hosts.insert(Lower(entry));
  return true;
}

bool ClientList::Holds(std::string_view address, std::string_view host) const {
  if ((!address.empty() && HoldsValue(address)) ||
      (!host.empty() && HoldsValue(host))) {
    return true;
  }
  // An anonymised token read as a plain line's first token (in a log that
  // mixes both kinds of lines) is matched as the anonymised parser reads
  // it: the address part between its first "-" and its first ".", its
  // numbers joined by ".", and the host part after that ".".
  if (!address.empty() || !host.starts_with("anon-")) return false;
  const size_t dot = host.find('.');
  if (dot == std::string_view::npos) return false;
  std::string part(host.substr(5, dot - 5));
  std::replace(part.begin(), part.end(), '-', '.');
  if (!part.empty() && HoldsValue(part)) return true;
  part.assign(host.substr(dot + 1));
  return !part.empty() && HoldsValue(part);
}

size_t ClientList::FilterBit(std::string_view text) {
  // Two words that hold every byte of the text between them: for 7 bytes
  // the first also holds the NUL after them.
  uint64_t first;
  uint64_t last;
  std::memcpy(&first, text.data(), 8);
  std::memcpy(&last, text.data() + (text.size() >= 8 ? text.size() - 8 : 0), 8);
  const uint64_t hash = (first * 0x9E3779B97F4A7C15ULL) ^
                        (last * 0xC2B2AE3D27D4EB4FULL) ^ text.size();
  return static_cast<size_t>((hash * 0xFF51AFD7ED558CCDULL) >> 48);
}

void ClientList::MakeSinglesFilter() {
  singles_filter_.clear();
  if (!hosts_.empty() || !domains_.empty()) return;
  for (const Ranges& ranges : ranges_) {
    if (ranges.prefix != 128) return;
  }
  singles_filter_.assign(size_t{1} << 10, 0);  // 65,536 bits
  for (const Ranges& ranges : ranges_) {
    ranges.masked.ForEach([&](const Bits& bits) {
      if (bits[0] != 0 || bits[1] >> 32 != 0xffff) return;
      const uint32_t v4 = static_cast<uint32_t>(bits[1]);
      const std::string text =
          std::to_string(v4 >> 24) + "." + std::to_string(v4 >> 16 & 255) +
          "." + std::to_string(v4 >> 8 & 255) + "." + std::to_string(v4 & 255);
      const size_t bit = FilterBit(text);
      singles_filter_[bit / 64] |= uint64_t{1} << (bit % 64);
    });
  }
}

bool ClientList::HoldsValue(std::string_view value) const {
  if (!singles_filter_.empty() && value.size() >= 7 && value.size() <= 15) {
    // A text with a ':' may be an IPv6 address, read below.
    uint64_t first;
    uint64_t last;
    std::memcpy(&first, value.data(), 8);
    std::memcpy(&last, value.data() + value.size() - 8 + (value.size() < 8), 8);
    constexpr uint64_t kColons = 0x3a3a3a3a3a3a3a3aULL;
    constexpr uint64_t kLow = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const auto has_colon = [&](uint64_t word) {
      const uint64_t x = word ^ kColons;
      return ((x - kLow) & ~x & kHigh) != 0;
    };
    if (!has_colon(first) && !has_colon(last)) {
      const size_t bit = FilterBit(value);
      if ((singles_filter_[bit / 64] >> (bit % 64) & 1) == 0) return false;
    }
  }
  if (const std::optional<Address> parsed = ReadAddress(value)) {
    return HoldsAddress(parsed->bits);
  }
  return HoldsHost(value);
}

bool ClientList::HoldsAddress(const Bits& bits) const {
  for (const Ranges& ranges : ranges_) {
    if (ranges.masked.Contains(Masked(bits, ranges.prefix))) return true;
  }
  return false;
}

bool ClientList::HoldsHost(std::string_view host) const {
  if (hosts_.empty() && domains_.empty()) return false;
  const std::string lower = Lower(host);
  if (hosts_.contains(lower)) return true;
  if (domains_.empty()) return false;
  // The name itself, then each domain above it.
  for (size_t at = 0; at != std::string::npos;) {
    if (domains_.contains(lower.substr(at))) return true;
    at = lower.find('.', at);
    if (at != std::string::npos) ++at;
  }
  return false;
}

}  // namespace la::select
