#pragma once

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::view::common {

/// The error codes that the backend puts into an error answer's "error_code". Nothing parses a code back
/// into an entry; callers compare a received code with code(entry), exactly and case-sensitively.
enum class ErrorCodes {
    INVALID_PARAM,
    NOT_FOUND,
    UNKNOWN_DATABASE_ERROR,
    DB_CONSTRAINT_VIOLATION,
    MISSING_REQUIRED_FIELD,
    FORBIDDEN_USER,
    FIELD_VALUE_MISMATCH,
    MULTIPLE_RECIPE_ACTION,
    DUPLICATE_ORDER_VALUE_IN_RECIPE,
    INGREDIENT_ORDER_OUT_OF_RANGE,
    DUPLICATE_INGREDIENT_TYPE_IN_RECIPE_INGREDIENTS,
    INVALID_OPERATION_TYPE_IN_FIRST_INGREDIENT,
    INVALID_OPERATION_TYPE_IN_NON_FIRST_INGREDIENT,
    MISSING_RECIPE_LIST_FOR_APPLICATION,
    TICKET_GENERATION_FAILED,
    RECIPE_EVALUATION_FAILED,
    UNKNOWN_ERROR,
};

/// The backend's code for the entry. Two do not follow the entry name: MISSING_RECIPE_LIST_FOR_APPLICATION
/// is "missing-recipe-list-for-current-application" and UNKNOWN_ERROR is "unknown".
constexpr std::string_view code(ErrorCodes entry) {
    constexpr std::array<std::string_view, 17> codes{
        "invalid-param",
        "not-found",
        "unknown-database-error",
        "db-constraint-violation",
        "missing-required-field",
        "forbidden-user",
        "field-value-mismatch",
        "multiple-recipe-action",
        "duplicate-order-value-in-recipe",
        "ingredient-order-out-of-range",
        "duplicate-ingredient-type-in-recipe-ingredients",
        "invalid-operation-type-in-first-ingredient",
        "invalid-operation-type-in-non-first-ingredient",
        "missing-recipe-list-for-current-application",
        "ticket-generation-failed",
        "recipe-evaluation-failed",
        "unknown",
    };
    return codes.at(static_cast<std::size_t>(entry));
}

}  // namespace com::kestro::view::common

template <>
struct com::kestro::support::EnumNames<com::kestro::view::common::ErrorCodes> {
    static constexpr std::array<std::string_view, 17> names{
        "INVALID_PARAM",
        "NOT_FOUND",
        "UNKNOWN_DATABASE_ERROR",
        "DB_CONSTRAINT_VIOLATION",
        "MISSING_REQUIRED_FIELD",
        "FORBIDDEN_USER",
        "FIELD_VALUE_MISMATCH",
        "MULTIPLE_RECIPE_ACTION",
        "DUPLICATE_ORDER_VALUE_IN_RECIPE",
        "INGREDIENT_ORDER_OUT_OF_RANGE",
        "DUPLICATE_INGREDIENT_TYPE_IN_RECIPE_INGREDIENTS",
        "INVALID_OPERATION_TYPE_IN_FIRST_INGREDIENT",
        "INVALID_OPERATION_TYPE_IN_NON_FIRST_INGREDIENT",
        "MISSING_RECIPE_LIST_FOR_APPLICATION",
        "TICKET_GENERATION_FAILED",
        "RECIPE_EVALUATION_FAILED",
        "UNKNOWN_ERROR",
    };
};
