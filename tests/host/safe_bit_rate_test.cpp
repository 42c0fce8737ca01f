// SPDX-License-Identifier: BSD-2-Clause
// The table of safe bit rates: the committed table is what its generator
// measures (host/gen/safe_bit_rate_gen.cpp encodes the hard signals at every
// rate, channel count and bit rate), and the README and the man page show
// the same table. A change to the encoder that moves a value fails here;
// regenerate the table and copy it into both documents.
#include "safe_bit_rates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "stream_params.h"

namespace {

std::string read_file(const char *path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(SafeBitRates, GeneratorReproducesCommittedTable) {
  std::FILE *pipe = popen(AC3KRN_SAFE_BIT_RATE_GEN, "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) generated.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(generated, read_file(AC3KRN_SAFE_BIT_RATE_TABLE))
      << "regenerate host/safe_bit_rates_table.inc and the tables of README.md and ac3enc.1";
}

// The rows of a document's table: each line that starts with a supported
// rate (after `prefix`) and then holds six numbers, split at `separators`.
std::vector<std::vector<int>> table_rows(const std::string &text, const std::string &prefix,
                                         const std::string &separators) {
  std::vector<std::vector<int>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string cells = line.substr(prefix.size());
    for (char &c : cells)
      if (separators.find(c) != std::string::npos) c = ' ';
    std::istringstream in(cells);
    std::vector<int> row;
    for (int v; in >> v;) row.push_back(v);
    if (row.size() == 7 && ac3host::rate_supported(static_cast<uint32_t>(row[0])))
      rows.push_back(row);
  }
  return rows;
}

TEST(SafeBitRates, DocumentsShowTheTable) {
  struct Document {
    const char *path, *prefix, *separators;
  };
  const Document documents[] = {{AC3KRN_README, "| ", "|"}, {AC3KRN_MAN_PAGE, "", "\t"}};
  for (const Document &d : documents) {
    const std::vector<std::vector<int>> rows =
        table_rows(read_file(d.path), d.prefix, d.separators);
    ASSERT_EQ(rows.size(), ac3host::supported_rates().size()) << d.path;
    for (const std::vector<int> &row : rows)
      for (unsigned ch = 1; ch <= 6; ++ch)
        EXPECT_EQ(row[ch], ac3host::safe_bit_rate(static_cast<uint32_t>(row[0]), ch))
            << d.path << ": " << row[0] << " Hz, " << ch << " channels";
  }
}

}  // namespace
