/*
 * Reads control paragraphs one after another while reusing both the memory block and the control
 * file object. Raw content is copied into the block, which is lent to f_input, and then takes the
 * same path as a caller's memory file. That path either clears the control file or replaces it,
 * depending on what the last read left in it. A read that throws drops the object, and
 * why_not_a_package() later judges whatever object remains.
 */
#include "package_library/metadata/paragraph_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zodu_control {

// A control file that tells whether its reads made variables: they stay from one read to the next.
class paragraph_reader::member_file : public binary_control_file {
public:
    using binary_control_file::binary_control_file;

    field_pointer_t make_variable_for(const std::string& name, const std::string& value) override
    {
        f_made_variables = true;
        return binary_control_file::make_variable_for(name, value);
    }
    bool made_variables() const { return f_made_variables; }

private:
    bool f_made_variables = false;
};

paragraph_reader::paragraph_reader(control_file::control_state_pointer_t state) : f_state(std::move(state)) {}

paragraph_reader::~paragraph_reader() = default;

binary_control_file& paragraph_reader::read(const std::uint8_t* content, std::int64_t size)
{
    // The block lent to the input at the last read comes back first.
    std::int64_t capacity = 0;
    if (std::unique_ptr<std::uint8_t[]> lent = f_input.buffer().release_memory(capacity)) {
        f_block = std::move(lent);
        f_capacity = capacity;
    }
    f_input.reset();
    constexpr std::int64_t limit = memfile::block_manager::memory_limit;
    if (content != nullptr && size > 0 && size <= limit) {
        if (f_capacity < size) {
            // At least doubling keeps reallocations rare: with a capacity of 100, a size of 150
            // gives 200. The old bytes need no copying, as the new content overwrites them.
            f_capacity = std::min(std::max(size, 2 * f_capacity), limit);
            f_block.reset(new std::uint8_t[static_cast<std::size_t>(f_capacity)]);
        }
        std::memcpy(f_block.get(), content, static_cast<std::size_t>(size));
        f_input.create(memfile::format_other);
        f_input.buffer().assign_owned(std::move(f_block), size, f_capacity);
    } else if (content != nullptr) {
        // Empty content and content above the block limit come this way; for null content f_input
        // simply stays reset.
        f_input.assign_content(content, size);
    }
    return read(f_input);
}

binary_control_file& paragraph_reader::read(memfile::memory_file& data)
{
    // Counted before anything can throw, so read_package() can tell that this paragraph's read
    // began even when it fails.
    ++f_reads;
    if (!f_control || f_control->has_sub_package_fields() || f_control->made_variables()) {
        f_control = std::make_unique<member_file>(f_state);
    } else {
        f_control->clear_fields();
        f_control->set_package_name(std::string());
        // No paragraph reads by the names of another.
        f_control->forget_names();
    }
    f_control->set_input_file(&data);
    try {
        f_control->read();
    } catch (...) {
        f_control.reset(); // what a failed read left is not read over
        throw;
    }
    return *f_control;
}

std::string paragraph_reader::why_not_a_package(const zodu_output::held_messages& held) const
{
    // After a failed read there is no control file to ask; the empty answer makes read_package()
    // fall back on the exception's text.
    if (!f_control) {
        return std::string();
    }
    if (f_control->refused_a_line()) {
        std::string first = held.first_error();
        return first.empty() ? std::string("a line of it was refused") : first;
    }
    for (const char* name : {"Package", "Version", "Architecture"}) {
        if (!f_control->has_field(name, true)) {
            return std::string("field \"") + name + "\" is undefined";
        }
    }
    return std::string();
}

} // namespace zodu_control
