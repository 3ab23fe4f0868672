// The codes failures carry, and one failed item's entry read back as written.
#include "common/item_failure.h"
#include "common/error_code.h"
#include "tasks/progress.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace plumora {

namespace {

TEST(ErrorCode, EachCodeHasTheNameThePageAndTheReadmeUse) {
  struct Case {
    ErrorCode code;
    char const* name;
  } const cases[] = {
      {ErrorCode::cancelled, "cancelled"}, {ErrorCode::bad_input, "bad_input"},
      {ErrorCode::not_found, "not_found"}, {ErrorCode::not_writable, "not_writable"},
      {ErrorCode::failed, "failed"},       {ErrorCode::internal, "internal"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(code_name(c.code), c.name);
    EXPECT_EQ(code_named(c.name), c.code) << c.name;
  }
  for (char const* unknown : {"", "Cancelled", "cancelled ", "Operação cancelada."}) {
    EXPECT_EQ(code_named(unknown), std::nullopt) << unknown;
  }
}

TEST(ErrorCode, AReplyThatNamesNoCodeGetsTheOneOfItsStatus) {
  struct Case {
    int status;
    ErrorCode code;
  } const cases[] = {
      {400, ErrorCode::bad_input}, {403, ErrorCode::bad_input}, {404, ErrorCode::not_found},
      {405, ErrorCode::bad_input}, {413, ErrorCode::bad_input}, {422, ErrorCode::failed},
      {500, ErrorCode::internal},  {503, ErrorCode::internal},
  };
  for (Case const& c : cases) EXPECT_EQ(code_of_status(c.status), c.code) << c.status;
}

TEST(ItemFailure, AnEntryReadsBackAsTheFailureThatWroteIt) {
  ItemFailure const failures[] = {
      tasks::cancelled_item(),
      ItemFailure::of_text("HTTP Error 404: Not Found"),
      ItemFailure::of_text("Unsupported URL: https://x/"),
      {ErrorCode::bad_input, "Link inválido.", "ftp://x"},
  };
  for (ItemFailure const& failure : failures) {
    Json const entry = to_json(failure, {{"post_id", "7"}, {"slide", 2}});
    EXPECT_EQ(item_failure_from_json(entry), failure) << entry.dump();
    // The item's own members lead; a technical text only when there is one.
    Json expected = {{"post_id", "7"}, {"slide", 2}, {"error", failure.error}};
    if (!failure.technical.empty()) expected["technical"] = failure.technical;
    expected["code"] = code_name(failure.code);
    EXPECT_EQ(entry.dump(), expected.dump());
  }
  EXPECT_EQ(to_json(tasks::cancelled_item()), (Json{{"error", "Operação cancelada."}, {"code", "cancelled"}}));
  EXPECT_EQ(item_failure_from_json({{"error", "x"}, {"code", "novo"}}).code, ErrorCode::failed);
}

TEST(ItemFailure, ACancelIsToldByItsTypeNotByItsText) {
  EXPECT_EQ(tasks::item_failure_of(tasks::Cancelled()).code, ErrorCode::cancelled);
  // The same sentence raised by anything else is an ordinary failure.
  ItemFailure const lookalike = tasks::item_failure_of(std::runtime_error("Operação cancelada."));
  EXPECT_EQ(lookalike, (ItemFailure{ErrorCode::failed, "Operação cancelada.", {}}));
  EXPECT_EQ(tasks::item_failure_of(std::runtime_error("HTTP Error 403: Forbidden")),
            ItemFailure::of_text("HTTP Error 403: Forbidden"));
}

}  // namespace

}  // namespace plumora
