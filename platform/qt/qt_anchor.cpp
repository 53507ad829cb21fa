// Keeps zdb_forms non-empty before the first form lands.
namespace zdb::forms { void anchor() {} }
