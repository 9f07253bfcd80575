// Which of a record's fields is a job's title and which its owner, for each
// kind of job (the table of README's dyxq section).
#include <gtest/gtest.h>

#include <string>

#include "common/job_views.h"

namespace {

TEST(JobNames, EachKindOfJobHasItsTitleAndOwner) {
  struct Case {
    const char *kind;
    const char *user, *document, *lpdHost, *submittedBy;  // the record's fields
    const char *title, *owner;
  };
  const Case cases[] = {
      // %%For reaches both the name field (cut) and SubmittedBy (as sent).
      {"PostScript", "Alice Example (ali", "Quarterly report", "", "Alice Example (alice)",
       "Quarterly report", "Alice Example (alice)"},
      {"PDF or PJL", "carol", "Annual plan", "", "", "Annual plan", "carol"},
      {"LPD with J", "Budget 2027", "budget.ps", "client.example", "alice", "Budget 2027",
       "alice"},
      {"LPD without J", "", "budget.ps", "client.example", "alice", "budget.ps", "alice"},
      {"LPD without P", "Budget 2027", "budget.ps", "client.example", "", "Budget 2027", ""},
      {"dyxq submit", "memo", "a.txt", "", "", "a.txt", "memo"},
      {"nothing known", "", "", "", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const dyxviews::JobNames names = dyxviews::NamesOf(c.user, c.document, c.lpdHost, c.submittedBy);
    EXPECT_EQ(names.title, c.title);
    EXPECT_EQ(names.owner, c.owner);
  }
}

}  // namespace
