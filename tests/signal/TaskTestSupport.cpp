/*
 * Instantiates described for five task result types and outputsOf for int inputs with text
 * outputs; the header's extern template declarations make other test files use these copies.
 */
#include "TaskTestSupport.h"

namespace tasktest {

template velm::SF<int, Text> described(const velm::Task<int, int, int>&);
template velm::SF<int, Text> described(const velm::Task<int, int, velm::Unit>&);
template velm::SF<int, Text> described(const velm::Task<int, int, std::optional<velm::Unit>>&);
template velm::SF<int, Text> described(const velm::Task<int, int, std::optional<int>>&);
template velm::SF<int, Text> described(const velm::Task<int, int, velm::Choice<velm::Unit, char>>&);
template std::vector<Text> outputsOf(const velm::SF<int, Text>&, const std::vector<int>&);

} // namespace tasktest
