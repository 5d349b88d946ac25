// The patient records on both databases: patients found again, visits and thresholds kept, the
// schema's steps, two programs on one database, backup, and writes that fail.
#include "records/DatabaseAddress.h"
#include "records/PatientRecords.h"
#include "records/RecordsDatabase.h"
#include "records/SchemaSteps.h"
#include "records/SearchKey.h"

#include "tests/records/RecordsFixture.h"
#include "tests/support/RecordsGenerator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <tuple>

namespace velmora::test {
namespace {

PatientFields Patient(const char* name, const char* firstName, const char* patientId = "",
                      const char* town = "") {
    PatientFields fields;
    fields.name = QString::fromUtf8(name);
    fields.firstName = QString::fromUtf8(firstName);
    fields.patientId = QString::fromUtf8(patientId);
    fields.town = QString::fromUtf8(town);
    return fields;
}

std::set<QString> Names(const std::vector<PatientSummary>& list) {
    std::set<QString> names;
    for (const PatientSummary& patient : list) {
        names.insert(patient.firstName + u' ' + patient.name);
    }
    return names;
}

using Records = RecordsFixture;

TEST_P(Records, PatientsAreFoundByTheStartOfAnyWordWhateverTheSpelling) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    for (const PatientFields& patient :
         {Patient("Mueller", "Hans", "A-17", "Köln"), Patient("MÜLLER", "Eva"),
          Patient("Müller-Lüdenscheidt", "Otto", "", "Bad Honnef"), Patient("Miller", "Ann"),
          Patient("Möller", "Jan", "B-99"), Patient("O'Brien", "Seán", "", "Düsseldorf"),
          Patient("Meier", "Lüder")}) {
        ASSERT_FALSE(records.CreatePatient(patient).isEmpty()) << records.LastError().toStdString();
    }
    const struct {
        const char* typed;
        std::set<QString> found;
    } cases[] = {
        {"müller", {"Hans Mueller", "Eva MÜLLER", "Otto Müller-Lüdenscheidt"}},
        {"MUELL", {"Hans Mueller", "Eva MÜLLER", "Otto Müller-Lüdenscheidt"}},
        {"lüd", {"Otto Müller-Lüdenscheidt", "Lüder Meier"}},
        {"müller otto", {"Otto Müller-Lüdenscheidt"}},
        {"a-1", {"Hans Mueller"}},
        {"17", {"Hans Mueller"}},
        {"koeln", {"Hans Mueller"}},
        {"honn", {"Otto Müller-Lüdenscheidt"}},
        {"o'brien", {"Seán O'Brien"}},
        {"sean dues", {"Seán O'Brien"}},
        {"mi", {"Ann Miller"}},
        {"ller", {}},
        {"x", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Names(records.Search(QString::fromUtf8(c.typed))), c.found) << c.typed;
        EXPECT_TRUE(records.LastError().isEmpty()) << records.LastError().toStdString();
    }
    // A change is found under its new name only.
    const auto hans = records.Search(QStringLiteral("hans"));
    ASSERT_EQ(hans.size(), 1u);
    PatientFields renamed = *records.LoadPatient(hans[0].id);
    renamed.name = QStringLiteral("Schulze");
    ASSERT_TRUE(records.SavePatient(hans[0].id, renamed));
    EXPECT_EQ(Names(records.Search(QStringLiteral("schulz"))), std::set<QString>{"Hans Schulze"});
    EXPECT_EQ(Names(records.Search(QStringLiteral("mueller hans"))), std::set<QString>{});
}

TEST_P(Records, SearchAmongAHundredThousandPatientsFindsEveryMatchInTheMatchingWordsOrder) {
    auto database = Open();
    ASSERT_TRUE(database);
    GeneratedPractice practice;
    QString error;
    ASSERT_TRUE(GeneratePractice(*database, 100000, 0, 0, &practice, &error))
        << error.toStdString();
    PatientRecords records(*database);
    ASSERT_FALSE(records.CreatePatient(Patient("Müller", "Vorname7")).isEmpty());
    // "Vorname7", "Vorname70" ... "Vorname79999": 1 + 10 + 100 + 1000 + 10000, and the new one.
    const auto seven = records.Search(QStringLiteral("vorname7"), 20000);
    EXPECT_EQ(seven.size(), 11112u);
    // By the word that matched (the first name), then by name.
    const auto key = [](const PatientSummary& p) {
        return std::pair{NormalizedName(p.firstName), NormalizedName(p.name)};
    };
    EXPECT_TRUE(std::is_sorted(seven.begin(), seven.end(),
                               [&](const auto& a, const auto& b) { return key(a) < key(b); }));
    // Typing a name lists by name.
    const auto schroeder = records.Search(QStringLiteral("schr"), 100);
    ASSERT_EQ(schroeder.size(), 100u);
    EXPECT_TRUE(
        std::is_sorted(schroeder.begin(), schroeder.end(), [&](const auto& a, const auto& b) {
            return std::pair{NormalizedName(a.name), NormalizedName(a.firstName)} <
                   std::pair{NormalizedName(b.name), NormalizedName(b.firstName)};
        }));
    EXPECT_EQ(Names(records.Search(QStringLiteral("müller vorname7"))),
              std::set<QString>{"Vorname7 Müller"});
    EXPECT_EQ(records.Search(QStringLiteral("schröder"), 100).size(), 100u);
    EXPECT_EQ(records.Search(QStringLiteral("p99999")).size(), 1u);
}

TEST_P(Records, EveryTakeIsKeptTheLastCountsAndAFinishedVisitIsNeverChanged) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    const QString patient = records.CreatePatient(Patient("Weber", "Ida"));
    const VisitContext context{QStringLiteral("anna"), QStringLiteral("platz-1"),
                               QStringLiteral("alsa_output.usb"), QStringLiteral("USB-Kopfhörer"),
                               QStringLiteral("sine")};
    const QString visit = records.OpenVisit(patient, context);
    ASSERT_FALSE(visit.isEmpty()) << records.LastError().toStdString();
    const struct {
        Ear ear;
        int frequency;
        int level;
    } takes[] = {{Ear::Left, 1000, 34},
                 {Ear::Left, 2000, 50},
                 {Ear::Left, 1000, 31},
                 {Ear::Right, 125, 99},
                 {Ear::Both, 8000, 0}};
    for (const auto& take : takes) {
        ASSERT_TRUE(records.AddThreshold(
            visit, {take.ear, take.frequency, take.level, QStringLiteral("sine"), {}}))
            << records.LastError().toStdString();
    }
    EXPECT_EQ(records.Thresholds(visit).size(), 5u);
    const VisitLevels levels = records.Levels(visit);
    EXPECT_EQ(levels[1][3], 31);  // the second take of 1000 Hz counts
    EXPECT_EQ(levels[1][4], 50);
    EXPECT_EQ(levels[1][0], -1);
    EXPECT_EQ(levels[2][0], 99);
    EXPECT_EQ(levels[0][6], 0);
    // Out of range: refused, nothing kept.
    EXPECT_FALSE(records.AddThreshold(visit, {Ear::Left, 1000, 100, {}, {}}));
    EXPECT_FALSE(records.AddThreshold(visit, {Ear::Left, 1001, 10, {}, {}}));
    EXPECT_FALSE(records.LastError().isEmpty());

    auto info = records.Visit(visit);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->open);
    EXPECT_EQ(info->context.outputDescription, QStringLiteral("USB-Kopfhörer"));
    EXPECT_EQ(info->earsTested, (std::array<bool, 3>{true, true, true}));
    ASSERT_TRUE(records.FinishVisit(visit));
    info = records.Visit(visit);
    EXPECT_FALSE(info->open);
    EXPECT_TRUE(info->finished.isValid());
    const QDateTime finished = info->finished;

    EXPECT_FALSE(records.AddThreshold(visit, {Ear::Left, 4000, 10, {}, {}}));
    EXPECT_EQ(records.LastError(), QStringLiteral("Die Untersuchung ist bereits abgeschlossen."));
    EXPECT_FALSE(records.MoveVisit(visit, records.CreatePatient(Patient("X", "Y"))));
    ASSERT_TRUE(records.FinishVisit(visit));
    EXPECT_EQ(records.Visit(visit)->finished, finished);
    EXPECT_EQ(records.Thresholds(visit).size(), 5u);
}

TEST_P(Records, TodayIsComparedWithTheLatestEarlierFinishedVisitThatHasThresholds) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    const QString patient = records.CreatePatient(Patient("Koch", "Udo"));
    EXPECT_FALSE(records.ComparisonVisit(patient, {}));
    const QString first = records.OpenVisit(patient, {});
    records.AddThreshold(first, {Ear::Right, 500, 20, {}, {}});
    records.FinishVisit(first);
    const QString second = records.OpenVisit(patient, {});
    records.AddThreshold(second, {Ear::Right, 500, 25, {}, {}});
    records.FinishVisit(second);
    const QString empty = records.OpenVisit(patient, {});  // fields typed, nothing taken
    records.FinishVisit(empty);
    const QString today = records.OpenVisit(patient, {});
    records.AddThreshold(today, {Ear::Right, 500, 30, {}, {}});

    const auto comparison = records.ComparisonVisit(patient, today);
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->id, second);
    EXPECT_EQ(records.Levels(comparison->id)[2][2], 25);
    // An open visit is never the earlier one, even when it is not today's.
    EXPECT_EQ(records.ComparisonVisit(patient, second)->id, first);
    const auto visits = records.VisitsOf(patient);
    ASSERT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits.front().id, today);
}

TEST_P(Records, ASamePatientIsRecognisedByNameFirstNameAndPatientId) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    const QString stored = records.CreatePatient(Patient("Jäger", "Jürgen", "4711"));
    const QString unnumbered = records.CreatePatient(Patient("Ost", "Uwe"));
    const struct {
        PatientFields typed;
        QString expected;  // empty: none
    } cases[] = {
        {Patient("JAEGER", "juergen"), stored},
        {Patient("Jäger", "Jürgen", "4711"), stored},
        {Patient("Jäger", "Jürgen", "4712"), {}},
        {Patient("Jäger", "Jürg"), {}},
        {Patient("Jäger", ""), {}},
        {Patient("Ost", "Uwe", "12"), unnumbered},
    };
    for (const auto& c : cases) {
        const auto same = records.SamePatients(c.typed, {});
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(same.empty()) << c.typed.name.toStdString();
        } else {
            ASSERT_EQ(same.size(), 1u) << c.typed.name.toStdString();
            EXPECT_EQ(same[0].id, c.expected);
        }
    }
    EXPECT_TRUE(records.SamePatients(Patient("Jäger", "Jürgen"), stored).empty());
}

TEST_P(Records, TheOpenVisitsOfThisOperatorOnThisWorkstationAreFoundAfterACrash) {
    {
        auto database = Open();
        ASSERT_TRUE(database);
        PatientRecords records(*database);
        const QString patient = records.CreatePatient(Patient("Lang", "Eva"));
        records.OpenVisit(patient, {QStringLiteral("anna"), QStringLiteral("platz-1"), {}, {}, {}});
        records.OpenVisit(patient, {QStringLiteral("bert"), QStringLiteral("platz-1"), {}, {}, {}});
        records.OpenVisit(patient, {QStringLiteral("anna"), QStringLiteral("platz-2"), {}, {}, {}});
        const QString finished = records.OpenVisit(
            patient, {QStringLiteral("anna"), QStringLiteral("platz-1"), {}, {}, {}});
        records.FinishVisit(finished);
    }
    auto database = Open();
    PatientRecords records(*database);
    const auto open = records.OpenVisits(QStringLiteral("anna"), QStringLiteral("platz-1"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(open[0].open);
    EXPECT_EQ(records.LoadPatient(open[0].patientId)->firstName, QStringLiteral("Eva"));
}

TEST_P(Records, TwoProgramsOnOneDatabaseSeeEachOthersPatientsAtTheNextSearch) {
    auto first = Open();
    auto second = Open();
    ASSERT_TRUE(first && second);
    PatientRecords one(*first);
    PatientRecords other(*second);
    EXPECT_TRUE(other.Search(QStringLiteral("brandt")).empty());
    const QString id = one.CreatePatient(Patient("Brandt", "Willi", "77"));
    const QString visit = one.OpenVisit(id, {});
    one.AddThreshold(visit, {Ear::Left, 250, 42, {}, {}});
    one.FinishVisit(visit);
    const auto found = other.Search(QStringLiteral("brandt"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_TRUE(found[0].lastVisit.isValid());
    EXPECT_EQ(other.Levels(other.VisitsOf(id).at(0).id)[1][1], 42);
}

// Every change is a new version; a save based on fields another program has changed since is
// refused and changes nothing; the earlier versions stay readable with who wrote them where.
TEST_P(Records, AChangeKeepsTheEarlierVersionAndASaveOnOutdatedFieldsIsRefused) {
    auto database = Open();
    PatientRecords records(*database);
    auto otherDatabase = Open();
    PatientRecords other(*otherDatabase);
    PatientFields first;
    first.name = QStringLiteral("Korrektur");
    first.town = QStringLiteral("Bonn");
    first.birthDate = QStringLiteral("15031962");
    const QString id = records.CreatePatient(first);
    ASSERT_FALSE(id.isEmpty());

    PatientFields mine = first;
    mine.town = QStringLiteral("Köln");
    PatientFields theirs = first;
    theirs.town = QStringLiteral("Aachen");
    theirs.birthDate = QStringLiteral("16031962");  // corrected by the practice's software
    ASSERT_TRUE(other.SavePatient(id, theirs, &first));
    // Based on the first fields, which the other program has changed: refused.
    EXPECT_FALSE(records.SavePatient(id, mine, &first));
    EXPECT_TRUE(records.LastErrorIsConflict());
    EXPECT_FALSE(records.LastErrorIsConnection());
    EXPECT_EQ(records.LoadPatient(id)->town, QStringLiteral("Aachen"));
    EXPECT_EQ(records.LoadPatient(id)->birthDate, QStringLiteral("16031962"));
    // The same change as stored is no conflict and no new version.
    EXPECT_TRUE(records.SavePatient(id, theirs, &first));
    // Based on what is stored, or without a basis: saved.
    ASSERT_TRUE(records.SavePatient(id, mine, &theirs));
    EXPECT_FALSE(records.LastErrorIsConflict());

    const auto versions = records.Versions(id);
    ASSERT_EQ(versions.size(), 3u);
    const QString towns[] = {QStringLiteral("Köln"), QStringLiteral("Aachen"),
                             QStringLiteral("Bonn")};
    const QString births[] = {QStringLiteral("15031962"), QStringLiteral("16031962"),
                              QStringLiteral("15031962")};
    for (std::size_t i = 0; i < versions.size(); ++i) {
        EXPECT_EQ(versions[i].fields.town, towns[i]);
        EXPECT_EQ(versions[i].fields.birthDate, births[i]);
        EXPECT_EQ(versions[i].fields.name, QStringLiteral("Korrektur"));
        EXPECT_EQ(versions[i].changedBy, CurrentOperator());
        EXPECT_EQ(versions[i].changedOn, CurrentWorkstation());
        EXPECT_TRUE(versions[i].changedAt.isValid());
    }
    EXPECT_GT(versions[0].revision, versions[1].revision);
}

// A threshold taken wrongly is corrected in a new visit that names the finished one; the original
// stays as it was, both are listed, and the correction is what a later visit is compared with.
TEST_P(Records, ACorrectionIsANewVisitThatNamesTheOneItCorrectsAndLeavesItAsItWas) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    const QString patient = records.CreatePatient(Patient("Lange", "Rita"));
    const QString original = records.OpenVisit(patient, {});
    ASSERT_TRUE(records.AddThreshold(original, {Ear::Left, 1000, 40, {}, {}}));
    ASSERT_TRUE(records.AddThreshold(original, {Ear::Right, 500, 22, {}, {}}));
    const QString correction = NewRecordId();
    // An open visit cannot be corrected, only added to.
    EXPECT_FALSE(records.OpenCorrection(correction, original, {}));
    EXPECT_FALSE(records.LastError().isEmpty());
    EXPECT_FALSE(records.Visit(correction));
    ASSERT_TRUE(records.FinishVisit(original));

    const VisitContext context{QStringLiteral("bert"), QStringLiteral("platz-2"), {}, {}, {}};
    ASSERT_TRUE(records.OpenCorrection(correction, original, context))
        << records.LastError().toStdString();
    // Made again (a write sent twice): still one correction with the takes once.
    ASSERT_TRUE(records.OpenCorrection(correction, original, context));
    EXPECT_EQ(records.Thresholds(correction).size(), 2u);
    ASSERT_TRUE(records.AddThreshold(correction, {Ear::Left, 1000, 35, {}, {}}));
    ASSERT_TRUE(records.FinishVisit(correction));

    EXPECT_EQ(records.Levels(original)[1][3], 40);
    EXPECT_EQ(records.Thresholds(original).size(), 2u);
    EXPECT_EQ(records.Levels(correction)[1][3], 35);
    EXPECT_EQ(records.Levels(correction)[2][2], 22);
    const auto info = records.Visit(correction);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->corrects, original);
    EXPECT_EQ(info->context.operatorName, QStringLiteral("bert"));
    EXPECT_TRUE(records.Visit(original)->corrects.isEmpty());
    std::set<QString> listed;
    for (const VisitInfo& visit : records.VisitsOf(patient)) {
        listed.insert(visit.id);
    }
    EXPECT_EQ(listed, (std::set<QString>{original, correction}));
    const QString today = records.OpenVisit(patient, {});
    EXPECT_EQ(records.ComparisonVisit(patient, today)->id, correction);
    // In the course across visits the correction stands for the visit it corrects, with its
    // last take of each frequency; an open visit is not in it.
    const auto course = records.Course(patient);
    ASSERT_EQ(course.size(), 1u);
    EXPECT_EQ(course[0].visit.id, correction);
    EXPECT_EQ(course[0].levels, records.Levels(correction));
    EXPECT_EQ(course[0].levels[1][3], 35);
}

// An erasure takes the patient with every visit, threshold, word and version, only with a reason;
// the audit line of it stays and names the reason.
TEST_P(Records, AnErasureLeavesNothingOfThePatientButTheAuditLine) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    const QString kept = records.CreatePatient(Patient("Bleibt", "Hanna", "K-1", "Trier"));
    const QString erased = records.CreatePatient(Patient("Geht", "Paul", "G-2", "Trier"));
    ASSERT_TRUE(records.SavePatient(erased, Patient("Geht", "Paul", "G-2", "Mainz")));
    for (const QString& patient : {kept, erased}) {
        const QString visit = records.OpenVisit(patient, {});
        ASSERT_TRUE(records.AddThreshold(visit, {Ear::Left, 1000, 40, {}, {}}));
        ASSERT_TRUE(records.FinishVisit(visit));
    }
    const QString erasedVisit = records.VisitsOf(erased).at(0).id;
    const auto rowsOf = [&](const QString& id, const QString& visitId) {
        std::vector<int> rows;
        for (const auto& [table, column, value] :
             {std::tuple{"patient", "id", id}, std::tuple{"visit", "patient_id", id},
              std::tuple{"threshold", "visit_id", visitId},
              std::tuple{"patient_word", "patient_id", id},
              std::tuple{"patient_version", "patient_id", id}}) {
            QSqlQuery query(database->Connection());
            query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                              .arg(QLatin1String(table), QLatin1String(column)));
            query.addBindValue(value);
            EXPECT_TRUE(query.exec() && query.next()) << table;
            rows.push_back(query.value(0).toInt());
        }
        return rows;
    };
    const std::vector<int> before = rowsOf(erased, erasedVisit);
    // The patient, the visit, the threshold, the search words, two versions.
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(before[0], 1);
    EXPECT_EQ(before[1], 1);
    EXPECT_EQ(before[2], 1);
    EXPECT_GT(before[3], 0);
    EXPECT_EQ(before[4], 2);

    EXPECT_FALSE(records.ErasePatient(erased, QStringLiteral("  ")));
    EXPECT_EQ(records.LastError(), QStringLiteral("Ohne einen Grund wird nichts gelöscht."));
    EXPECT_EQ(rowsOf(erased, erasedVisit), before);
    // A visit still open (on some workstation) is finished first.
    const QString open = records.OpenVisit(erased, {});
    EXPECT_FALSE(records.ErasePatient(erased, QStringLiteral("Widerspruch des Patienten")));
    EXPECT_TRUE(records.LastError().contains(QStringLiteral("noch nicht abgeschlossen")));
    EXPECT_EQ(records.VisitsOf(erased).size(), 2u);
    ASSERT_TRUE(records.FinishVisit(open));
    ASSERT_TRUE(records.ErasePatient(erased, QStringLiteral("Widerspruch des Patienten")))
        << records.LastError().toStdString();
    EXPECT_EQ(rowsOf(erased, erasedVisit), std::vector<int>(5, 0));
    EXPECT_FALSE(records.ErasePatient(erased, QStringLiteral("noch einmal")));
    EXPECT_EQ(records.LastError(),
              QStringLiteral("Der Patient ist nicht mehr in der Patientenakte."));
    EXPECT_EQ(Names(records.Search(QStringLiteral("trier"))),
              (std::set<QString>{QStringLiteral("Hanna Bleibt")}));
    EXPECT_EQ(records.VisitsOf(kept).size(), 1u);

    std::vector<AuditLine> deletions;
    for (const AuditLine& line : records.AuditSince(QDateTime())) {
        if (line.action == audit::kDelete) {
            deletions.push_back(line);
        }
    }
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].patientId, erased);
    EXPECT_EQ(deletions[0].detail, QStringLiteral("Widerspruch des Patienten"));
    EXPECT_EQ(deletions[0].user, CurrentOperator());
}

TEST(RecordsKeepingPeriod, RunsTenYearsFromTheLastVisit) {
    const QDateTime now(QDate(2026, 12, 8), QTime(10, 0), Qt::UTC);
    const struct {
        QDateTime lastVisit;
        bool inside;
    } cases[] = {
        {now, true},
        {now.addYears(-10).addSecs(1), true},
        {now.addYears(-10), false},
        {now.addYears(-12), false},
        {QDateTime(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InsideKeepingPeriod(c.lastVisit, now), c.inside)
            << c.lastVisit.toString(Qt::ISODate).toStdString();
    }
}

TEST_P(Records, ADatabaseOfANewerProgramIsRefused) {
    {
        auto database = Open();
        ASSERT_TRUE(database);
        QSqlQuery query(database->Connection());
        ASSERT_TRUE(query.exec(
            QStringLiteral(
                "INSERT INTO schema_step (version, applied_at, program) VALUES (%1, 0, 'later')")
                .arg(kSchemaVersion + 1)));
    }
    QString error;
    EXPECT_FALSE(RecordsDatabase::Open(Address(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("neueren Velmora-Version"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::number(kSchemaVersion + 1))) << error.toStdString();
}

TEST_P(Records, ADatabaseOfTheFirstSchemaIsBroughtUpToDate) {
    {
        auto database = Open(1);
        ASSERT_TRUE(database);
        EXPECT_EQ(database->SchemaVersion(), 1);
        QSqlQuery query(database->Connection());
        // A patient as the first schema kept it, without search words.
        ASSERT_TRUE(query.exec(QStringLiteral(
            "INSERT INTO patient (id, name, first_name, practice_id, town, name_key, "
            "first_name_key, created_at, changed_at, changed_by, changed_on) VALUES ('p1', "
            "'Größer', 'Bärbel', 'K-5', 'Zürich', 'groesser', 'baerbel', 0, 0, 'a', 'b')")))
            << query.lastError().text().toStdString();
        EXPECT_FALSE(query.exec(QStringLiteral("SELECT * FROM patient_word")));
    }
    auto database = Open();
    ASSERT_TRUE(database);
    EXPECT_EQ(database->SchemaVersion(), kSchemaVersion);
    PatientRecords records(*database);
    for (const char* typed : {"groess", "BÄRB", "zuer", "k 5"}) {
        const auto found = records.Search(QString::fromUtf8(typed));
        ASSERT_EQ(found.size(), 1u) << typed;
        EXPECT_EQ(found[0].id, QStringLiteral("p1"));
    }
    QSqlQuery steps(database->Connection());
    ASSERT_TRUE(steps.exec(QStringLiteral("SELECT version FROM schema_step ORDER BY version")));
    std::vector<int> versions;
    while (steps.next()) {
        versions.push_back(steps.value(0).toInt());
    }
    // Every step once, in order.
    std::vector<int> expected(kSchemaVersion);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(versions, expected);
    // Kept before there was a date of birth: none, in the patient and their versions, until one
    // is saved.
    std::optional<PatientFields> kept = records.LoadPatient(QStringLiteral("p1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, QStringLiteral("Größer"));
    EXPECT_TRUE(kept->birthDate.isEmpty());
    PatientFields born = *kept;
    born.birthDate = QStringLiteral("01021950");
    ASSERT_TRUE(records.SavePatient(QStringLiteral("p1"), born, &*kept));
    const auto history = records.Versions(QStringLiteral("p1"));
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().fields.birthDate, QStringLiteral("01021950"));
    EXPECT_EQ(records.LoadPatient(QStringLiteral("p1"))->birthDate, QStringLiteral("01021950"));
}

INSTANTIATE_TEST_SUITE_P(Both, Records,
                         ::testing::Values(DatabaseKind::SQLite, DatabaseKind::PostgreSQL),
                         KindName);

// ----- SQLite's own

class SQLiteRecords : public RecordsFixture {};

TEST_P(SQLiteRecords, TheFileIsMadeInAFolderOfTheUsersOwnWithDurableSettings) {
    auto database = Open();
    ASSERT_TRUE(database);
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(folder_.filePath(QStringLiteral("records"))).constData(), &info),
        0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QSqlQuery query(database->Connection());
    const struct {
        const char* pragma;
        QVariant value;
    } settings[] = {{"journal_mode", QStringLiteral("wal")},
                    {"synchronous", 2},
                    {"foreign_keys", 1},
                    {"busy_timeout", 5000}};
    for (const auto& setting : settings) {
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(setting.pragma))));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), setting.value.toString()) << setting.pragma;
    }
}

TEST_P(SQLiteRecords, AFileThatIsNoDatabaseIsRefusedInGermanAndLeftAsItWas) {
    const QString file = folder_.filePath(QStringLiteral("letter.sqlite"));
    {
        QFile letter(file);
        ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
        letter.write(QByteArray(4096, 'x'));
    }
    QString error;
    auto address = DatabaseAddress::Parse(file, &error);
    ASSERT_TRUE(address);
    EXPECT_FALSE(RecordsDatabase::Open(*address, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("keine SQLite-Datenbank"))) << error.toStdString();
    QFile letter(file);
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    EXPECT_EQ(letter.readAll(), QByteArray(4096, 'x'));
}

TEST_P(SQLiteRecords, ABackupRestoresTheSameContentAndPassesTheIntegrityCheck) {
    auto database = Open();
    ASSERT_TRUE(database);
    PatientRecords records(*database);
    const QString id = records.CreatePatient(Patient("Groß", "Änne", "9", "Fürth"));
    const QString visit = records.OpenVisit(id, {});
    for (int i = 0; i < 7; ++i) {
        records.AddThreshold(visit, {Ear::Left, kTestFrequencies[std::size_t(i)], 10 * i, {}, {}});
    }
    const QString backup = folder_.filePath(QStringLiteral("copy.sqlite"));
    QString message;
    ASSERT_TRUE(database->Backup(backup, &message)) << message.toStdString();
    EXPECT_TRUE(message.contains(backup)) << message.toStdString();
    // Patients' data: the user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Not over an existing file.
    EXPECT_FALSE(database->Backup(backup, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("bereits vorhanden"))) << message.toStdString();

    // Checked with SQLite itself, then opened as the records.
    sqlite3* raw = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(backup).constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);

    QString error;
    auto restored = RecordsDatabase::Open(*DatabaseAddress::Parse(backup, &error), &error);
    ASSERT_TRUE(restored) << error.toStdString();
    PatientRecords copy(*restored);
    EXPECT_EQ(copy.LoadPatient(id), records.LoadPatient(id));
    EXPECT_EQ(copy.Levels(visit), records.Levels(visit));
    EXPECT_EQ(Names(copy.Search(QStringLiteral("fuerth"))), std::set<QString>{"Änne Groß"});
}

TEST_P(SQLiteRecords, ALockedOrFullDatabaseSaysWhyInGermanAndTheTakeIsKeptWhenWrittenAgain) {
    DatabaseAddress address = Address();
    address.lockWaitMs = 100;
    QString error;
    auto database = RecordsDatabase::Open(address, &error);
    ASSERT_TRUE(database) << error.toStdString();
    PatientRecords records(*database);
    const QString visit = records.OpenVisit(records.CreatePatient(Patient("Voss", "Kai")), {});
    const ThresholdTake take{Ear::Right, 4000, 57, QStringLiteral("sine"), {}};

    // Another program holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(address.file).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(records.AddThreshold(visit, take));
    EXPECT_EQ(records.LastError(),
              QStringLiteral("Die Datenbank ist gesperrt: Ein anderes Programm schreibt gerade "
                             "hinein."));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(records.AddThreshold(visit, take)) << records.LastError().toStdString();

    // The file may grow no further.
    QSqlQuery query(database->Connection());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA page_count")) && query.next());
    const int pages = query.value(0).toInt();
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    bool full = false;
    for (int i = 0; i < 2000 && !full; ++i) {
        full = !records.AddThreshold(visit, take);
    }
    ASSERT_TRUE(full);
    EXPECT_EQ(records.LastError(), QStringLiteral("Der Datenträger ist voll."));
    const std::size_t kept = records.Thresholds(visit).size();
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages * 10)));
    ASSERT_TRUE(records.AddThreshold(visit, take)) << records.LastError().toStdString();
    EXPECT_EQ(records.Thresholds(visit).size(), kept + 1);
}

INSTANTIATE_TEST_SUITE_P(Only, SQLiteRecords, ::testing::Values(DatabaseKind::SQLite), KindName);

// ----- PostgreSQL's own

class PostgresRecords : public RecordsFixture {};

TEST_P(PostgresRecords, ABackupNamesPgDump) {
    auto database = Open();
    ASSERT_TRUE(database);
    QString message;
    EXPECT_FALSE(database->Backup(QStringLiteral("/tmp/x.dump"), &message));
    EXPECT_TRUE(message.contains(QStringLiteral("pg_dump"))) << message.toStdString();
}

TEST_P(PostgresRecords, AServerThatCannotBeReachedIsToldInGermanWithTheReason) {
    QString error;
    auto address = DatabaseAddress::Parse(
        QStringLiteral("postgresql://velmora@/velmora?host=%1/nowhere").arg(folder_.path()),
        &error);
    ASSERT_TRUE(address) << error.toStdString();
    EXPECT_FALSE(RecordsDatabase::Open(*address, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Die Patientenakte auf postgresql://velmora@/"
                                        "velmora?host=")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("nicht erreichbar"))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Only, PostgresRecords, ::testing::Values(DatabaseKind::PostgreSQL),
                         KindName);

// ----- addresses

TEST(DatabaseAddress, IsReadFromTheFormsAnOperatorGives) {
    QString error;
    auto pg =
        DatabaseAddress::Parse(QStringLiteral("postgresql://velmora@server:5433/praxis"), &error);
    ASSERT_TRUE(pg);
    EXPECT_EQ(pg->kind, DatabaseAddress::PostgreSQL);
    EXPECT_EQ(pg->host, QStringLiteral("server"));
    EXPECT_EQ(pg->port, 5433);
    EXPECT_EQ(pg->databaseName, QStringLiteral("praxis"));
    EXPECT_EQ(pg->user, QStringLiteral("velmora"));
    EXPECT_TRUE(pg->options.contains(QStringLiteral("connect_timeout=5")));

    auto socket = DatabaseAddress::Parse(
        QStringLiteral("postgres://%2Frun%2Fpg/velmora?sslmode=disable&connect_timeout=2"), &error);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->host, QStringLiteral("/run/pg"));
    EXPECT_EQ(socket->port, -1);
    EXPECT_TRUE(socket->options.contains(QStringLiteral("sslmode='disable'")));
    EXPECT_FALSE(socket->options.contains(QStringLiteral("connect_timeout=5")));

    auto file = DatabaseAddress::Parse(QStringLiteral("sqlite:///srv/a%20b/v.sqlite"), &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, DatabaseAddress::SQLite);
    EXPECT_EQ(file->file, QStringLiteral("/srv/a b/v.sqlite"));

    for (const char* refused :
         {"postgresql://velmora:geheim@server/velmora",
          "postgresql://server/velmora?password=geheim", "mysql://server/velmora",
          "sqlite://relative.sqlite", "postgresql://server:port/velmora"}) {
        error.clear();
        EXPECT_FALSE(DatabaseAddress::Parse(QString::fromLatin1(refused), &error)) << refused;
        EXPECT_FALSE(error.isEmpty()) << refused;
    }
    EXPECT_TRUE(error.isEmpty() == false);
}

TEST(DatabaseAddress, TheCommandLineComesBeforeTheEnvironmentBeforeTheConfigurationFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qunsetenv("VELMORA_DATABASE");
    QString error;
    EXPECT_EQ(DatabaseAddress::Resolve({}, &error)->file,
              home.filePath(QStringLiteral("data/velmora/velmora.sqlite")));
    QDir().mkpath(home.filePath(QStringLiteral("config/velmora")));
    QFile conf(home.filePath(QStringLiteral("config/velmora/velmora.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Datenbank]\nAdresse=postgresql://velmora@praxis-server/velmora\n");
    conf.close();
    EXPECT_EQ(DatabaseAddress::Resolve({}, &error)->host, QStringLiteral("praxis-server"));
    qputenv("VELMORA_DATABASE", "sqlite:///tmp/env.sqlite");
    EXPECT_EQ(DatabaseAddress::Resolve({}, &error)->file, QStringLiteral("/tmp/env.sqlite"));
    EXPECT_EQ(DatabaseAddress::Resolve(QStringLiteral("/tmp/cli.sqlite"), &error)->file,
              QStringLiteral("/tmp/cli.sqlite"));
    qunsetenv("VELMORA_DATABASE");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
}

TEST(DatabaseAddress, ALocalFolderIsNoNetworkFileSystem) {
    EXPECT_TRUE(NetworkFileSystemOf(QDir::tempPath()).isEmpty());
}

}  // namespace
}  // namespace velmora::test
