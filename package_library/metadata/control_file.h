// Control files: field files whose fields are made by the registry of standard field factories.
#pragma once

#include <memory>
#include <string>

#include "package_library/metadata/field_file.h"

namespace zodu_control {

// A field file that knows the standard fields; its kinds add the whole-file checks.
class control_file : public zodu_field::field_file {
public:
    // The state of control files: no expansion, architecture checked, Source accepted.
    class control_file_state_t : public field_file_state_t {
    public:
        // Yes: an Architecture value need not be one valid architecture.
        virtual bool skip_architecture_check() const;
        // Yes: a Source field is reported as an error.
        virtual bool refuse_source_field() const;
    };

    // The package database's state: values expanded, Source refused.
    class build_control_file_state_t : public control_file_state_t {
    public:
        bool expand_values(const field_t& field, const std::string& value) const override;
        bool refuse_source_field() const override;
    };

    // The state of status files: Architecture not checked.
    class contents_control_file_state_t : public control_file_state_t {
    public:
        bool skip_architecture_check() const override;
    };

    // Base of the standard field factories.
    class control_field_factory_t : public field_factory_t {};

    // Base of the standard field classes.
    class control_field_t : public field_t {
    public:
        using field_t::field_t;
    };

    // Base of the dependency-list field classes.
    class dependency_field_t : public control_field_t {
    public:
        using control_field_t::control_field_t;
    };

    using control_state_pointer_t = std::shared_ptr<control_file_state_t>;

    // Keeps state (shared); throws zodu_field_exception_undefined when it is null.
    explicit control_file(control_state_pointer_t state);
    ~control_file() override;

    // The field of the factory registered for name up to its first "/" (ignoring case), else a generic field;
    // the field keeps the whole name. Throws what the field class throws for its value.
    field_pointer_t make_field_for(const std::string& name, const std::string& value) override;

protected:
    void check_whole_file() override = 0;
    // Logs one "control" error naming the input file as "%1" (and argument as "%2" when given).
    void control_error(const char* format, const char* argument = nullptr) const;
};

// The "control" file of a package: five required fields, no sub-package fields.
class binary_control_file : public control_file {
public:
    explicit binary_control_file(control_state_pointer_t state);
    ~binary_control_file() override;

protected:
    void check_whole_file() override;
};

// The "zodu-status" file of an installed package, with a state of its own (contents state).
class status_control_file : public control_file {
public:
    status_control_file();
    ~status_control_file() override;

protected:
    void check_whole_file() override;
};

} // namespace zodu_control
