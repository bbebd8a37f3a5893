#pragma once

// corv_demodb: creates a database from db/host-tables.sql and db/schema.sql (embedded as Qt
// resources) and fills it with demo data that is deterministic for a seed and a "today".
//
// The demo holds a fixed set of purpose-built rows (the same for every seed and size, listed in
// demo::fixed below) and, around them, seeded random rows up to the asked number of orders.
// Dates are relative to `today`, so "late" and "recent" stay true; the store-credit cut-off rows
// use fixed dates around 9 January 2022.

#include "db/fbclient/fbclient.h"

#include <QDate>
#include <QString>

namespace demo {

inline constexpr int kDefaultOrders = 300;

struct Options
{
    quint32 seed = 1;
    int orders = kDefaultOrders; // total orders (at least the fixed ones are always written)
    QDate today = QDate::currentDate();
    // The demo's "now" is `today` at this time: nothing in the demo happens later.
    QTime timeNow = QTime::currentTime();
};

struct Counts
{
    int stores = 0;
    int salespeople = 0;
    int users = 0;
    int products = 0;
    int customers = 0;
    int orders = 0;
    int orderItems = 0;
    int movements = 0;
    int sales = 0;
    int saleItems = 0;
    int payments = 0;
    int contacts = 0;
};

// The scripts as shipped in db/.
QString hostTablesScript();
QString schemaScript();
QString serverUserScript(); // the data server's own user's grants

// The data server's own database user (server-user.sql).
inline const char *const kServerUser = "CORV_SERVIDOR";

// Runs host-tables.sql (when asked), schema.sql and server-user.sql on an attached database.
void createSchema(fb::Attachment &att, bool withHostTables = true);

// Takes the statistics of every index again (selectivity, which the optimizer plans with). The
// indexes are made on empty tables: without this the plans for the loaded rows are left to chance
// (the portfolio read took seconds instead of a fraction of one). fillDemoData ends with it.
void refreshIndexStatistics(fb::Attachment &att);

// Fills a database that has the schema (host tables included) with the demo, in one transaction.
Counts fillDemoData(fb::Attachment &att, const Options &options = {});

// Creates `path` (which must not exist), its schema and, when asked, the demo data. Returns the
// attachment, still open.
fb::Attachment createDatabase(const QString &path, bool withDemoData = true, const Options &options = {});

// The purpose-built rows every demo holds (T = today).
namespace fixed {

// Logins (QZ_USUARIOS). Generator GEN_QZ_USUARIOS_ID stands at the highest id.
inline constexpr int kAdminId = 1; // "admin"/"admin": every permission, no CODVENDEDOR
inline constexpr int kVendedorId = 2; // "vendedor"/"1234": CODVENDEDOR "001"; CRM, PEDIDOS, PED_SEPARACAO
// "financeiro"/"fin123": PEDIDOS, PED_FINANCEIRO; CODVENDEDOR "" (blank)
inline constexpr int kFinanceiroId = 3;
inline constexpr int kEstoqueId = 4; // "estoque"/"est123": PEDIDOS, PED_SEPARACAO, PED_EXPEDICAO
inline constexpr int kFaturamentoId = 5; // "faturamento"/"fat123": PEDIDOS, PED_FATURAMENTO, PED_FINALIZAR
inline constexpr int kGerenteId = 6; // "gerente"/"ger123": everything but USUARIOS
inline constexpr int kBrunoId = 7; // "bruno"/"bruno1": CRM, PEDIDOS; CODVENDEDOR "002"
inline constexpr int kConsultaId = 8; // "consulta"/"con123": no permission at all
inline constexpr int kInativoId = 9; // "antigo"/"antigo": INATIVO "S"
inline constexpr int kSemStatusId = 10; // "semstatus"/"sem123": INATIVO null
inline constexpr int kDeboraId = 11; // "débora"/"deb123": CRM, PEDIDOS; CODVENDEDOR "004"
inline constexpr int kUserCount = 11;
inline constexpr int kMissingUserId = 99; // used by a movement; no such user

// Stores "01", "02", "03". Salespeople (CADVEN): "001" to "006"; "004" and "006" have no
// e-mail; "004" has CRM contacts, "005" (with e-mail) has none. "099" and "098" do not exist.
inline constexpr const char *kSellerWithoutEmail = "004";
inline constexpr const char *kSellerWithoutContacts = "005";
inline constexpr const char *kMissingSeller = "099";

// Customers (CADCLI.NUMERO).
inline constexpr const char *kCustomerRegular
    = "0000001"; // seller 001, sales in the last 365 days, contacted
inline constexpr const char *kCustomerClass9 = "0000002"; // seller 001, CLASSE "9"
inline constexpr const char *kCustomerNoSeller = "0000003"; // VENDEDOR null; "VL" balance 100
inline constexpr const char *kCustomerDormant = "0000004"; // seller 002, never contacted, last sale T-400
inline constexpr const char *kCustomerZeroBalance = "0000005"; // seller 002, "VL" entries sum to exactly 0
inline constexpr const char *kCustomerCredit
    = "0000006"; // seller 003, balance 180 (entries before 09.01.2022 ignored)
inline constexpr const char *kCustomerMissingSeller = "0000007"; // seller "099" (not in CADVEN)
inline constexpr const char *kCustomerSeller004 = "0000008"; // seller 004 (no e-mail)
inline constexpr const char *kCustomerBoundary = "0000009"; // seller 001, sales at T 10:00 and T-365 00:00
inline constexpr const char *kMissingCustomer = "9999999"; // used by an order and a contact; no such customer
inline constexpr double kCreditBalance = 180.0; // of kCustomerCredit
inline constexpr double kNoSellerBalance = 100.0; // of kCustomerNoSeller

// Orders of store "01" (CADORC.ID); store "02" also has an order 1.
inline constexpr int kOrderNullStatus = 1; // QZ_STATUS null, customer 0000001, seller 001
inline constexpr int kOrderPrint = 2; // status 2 (movements 1, 2); PERDESC 10; six items, see below
inline constexpr int kOrderStatus0 = 3; // statuses 0..5: orders 3..8, each with movements 1..status
inline constexpr int kOrderMissingCustomer = 9;
inline constexpr int kOrderNullSeller = 10;
inline constexpr int kOrderMissingSeller = 11;
// status 3: its step 2 was recorded by user 99 (not listed among its movements), step 3 by a user
inline constexpr int kOrderMissingUser = 12;
inline constexpr int kOrderLate = 13; // dated T-90, still status 1
inline constexpr int kOrderSeller002 = 14; // seller 002, status 0, no movements
inline constexpr int kFixedOrdersStore01 = 14; // random orders of store 01 start after this id
inline constexpr int kFixedOrders = 15; // including order 1 of store "02" (status 4, tracking code)

// Items of kOrderPrint (CADIORC.NUM_ITEM 1..6): 1 size grid G1 position 2 ("M"); 2 grid G2
// position 0 ("34"); 3 POS_GRADE "10" (outside 0 to 9: empty size label); 4 product missing;
// 5 variation missing; 6 product whose size grid is missing. The print query keeps 1, 2, 3.
inline constexpr int kPrintItems = 6;
inline constexpr int kPrintItemsKept = 3;

// CRM contacts (IDCRM).
inline constexpr const char *kContactBoundary
    = "00000000-0000-4000-8000-000000000005"; // T-10 00:00:00, seller 001
inline constexpr const char *kContactSeller004 = "00000000-0000-4000-8000-000000000003"; // seller 004
inline constexpr const char *kContactMissingCustomer = "00000000-0000-4000-8000-000000000006";
inline constexpr const char *kContactMissingSeller = "00000000-0000-4000-8000-000000000007";

} // namespace fixed

} // namespace demo
