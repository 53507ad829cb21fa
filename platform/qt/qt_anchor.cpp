// Keeps zdb_platform_forms non-empty before the first form lands.
namespace zdb::forms {

void anchor() {}

}  // namespace zdb::forms
