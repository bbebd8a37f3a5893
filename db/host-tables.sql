/*
  Demo copies of the host tables of the store's sales system.

  A real site's database already has these tables: it only runs schema.sql. This file is for the
  demo database and the tests. Columns are those the system uses, in the order its result sets
  carry them, with the keys the system relies on (plus a primary key on the look-up tables).
  Types: string(n) = VARCHAR(n), double = DOUBLE PRECISION, float = FLOAT, memo = BLOB SUB_TYPE
  TEXT, blob = BLOB SUB_TYPE BINARY. The database character set is UTF8.

  Order of use: host-tables.sql first, then schema.sql (the database tool corvastela-db runs
  both; isql-fb can run them too).
*/

CREATE TABLE CADORC (
    LOJA                  VARCHAR(2) NOT NULL,
    ID                    INTEGER NOT NULL,
    DATA                  TIMESTAMP,
    CLIENTE               VARCHAR(7),
    NOME_CLIENTE          VARCHAR(60),
    VEND                  VARCHAR(3),
    FREE                  VARCHAR(3),
    DESCONTO              DOUBLE PRECISION NOT NULL,
    PECV                  DOUBLE PRECISION NOT NULL,
    PECT                  DOUBLE PRECISION NOT NULL,
    VALOR                 DOUBLE PRECISION NOT NULL,
    PRAZO                 VARCHAR(2),
    OPERADOR              VARCHAR(4) NOT NULL,
    TABELA                VARCHAR(2),
    PERDESC               FLOAT NOT NULL,
    STATUS                VARCHAR(2) NOT NULL,
    VENDA                 VARCHAR(6),
    CUPOM_FISC            VARCHAR(6),
    COO_FISCAL_VINCULADO  VARCHAR(6),
    SEQUENCIA             INTEGER,
    IMPRESSO              VARCHAR(1),
    ID_ORC                INTEGER NOT NULL,
    ID_PREVENDA           INTEGER NOT NULL,
    TIPO                  VARCHAR(1),
    CGC_CPF               VARCHAR(14),
    SEQUENCIAL_ECF        VARCHAR(3),
    GERAR_LOG_PAFECF      VARCHAR(1) NOT NULL,
    FRETE                 DOUBLE PRECISION,
    SEGURO                DOUBLE PRECISION,
    OUTROS                DOUBLE PRECISION,
    OBSERVACAO            BLOB SUB_TYPE TEXT,
    GUID                  VARCHAR(36),
    CONSTRAINT PK_CADORC PRIMARY KEY (LOJA, ID)
);

CREATE TABLE CADIORC (
    LOJA               VARCHAR(2) NOT NULL,
    CODIGO_ORCAMENTO   INTEGER NOT NULL,
    CODI               VARCHAR(8) NOT NULL,
    VENDA_TROCA        VARCHAR(1) NOT NULL,
    COD                VARCHAR(4),
    COR                VARCHAR(2) NOT NULL,
    PRECO              DOUBLE PRECISION NOT NULL,
    CUSTO              DOUBLE PRECISION NOT NULL,
    QTDE               DOUBLE PRECISION NOT NULL,
    POS_GRADE          VARCHAR(2) NOT NULL,  /* see below */
    DATA_INCLUSAO      TIMESTAMP,
    NUM_ITEM           INTEGER,
    DESCRICAO_PRODUTO  VARCHAR(100),
    TP_ICMS            VARCHAR(1),
    UNID               VARCHAR(3),
    ID_ORC             INTEGER,
    VALOR_TOTAL        DOUBLE PRECISION,
    PESO               DOUBLE PRECISION,
    CONSTRAINT PK_CADIORC PRIMARY KEY (LOJA, CODIGO_ORCAMENTO, CODI, VENDA_TROCA)
);

/* POS_GRADE is one character at the sites. The demo copy is two characters wide so that it can
   hold a position outside 0 to 9 ("10") that qryPrintCADIORC can still compare with a number:
   every one-character value outside 0 to 9 is a non-digit, and Firebird refuses to compare a
   non-digit text with a number ("conversion error from string"). */

CREATE TABLE APROD (
    COD     VARCHAR(4) NOT NULL,
    CODCOM  VARCHAR(20),
    GRADE   VARCHAR(4),
    CONSTRAINT PK_APROD PRIMARY KEY (COD)
);

CREATE TABLE AGRADE (
    COD  VARCHAR(4) NOT NULL,
    T0   VARCHAR(2),
    T1   VARCHAR(2),
    T2   VARCHAR(2),
    T3   VARCHAR(2),
    T4   VARCHAR(2),
    T5   VARCHAR(2),
    T6   VARCHAR(2),
    T7   VARCHAR(2),
    T8   VARCHAR(2),
    T9   VARCHAR(2),
    CONSTRAINT PK_AGRADE PRIMARY KEY (COD)
);

CREATE TABLE CADVAR (
    NUMERO  VARCHAR(2) NOT NULL,
    NOME    VARCHAR(40),
    CONSTRAINT PK_CADVAR PRIMARY KEY (NUMERO)
);

CREATE TABLE CADCLI (
    NUMERO                    VARCHAR(7) NOT NULL,
    NOME                      VARCHAR(80) NOT NULL,
    CPF                       VARCHAR(11),
    DATANASC                  TIMESTAMP,
    ENDERES                   VARCHAR(80),
    BAIRRO                    VARCHAR(20),
    VENDEDOR                  VARCHAR(3),
    CEP                       VARCHAR(8),
    FONE1                     VARCHAR(12),
    FONE2                     VARCHAR(12),
    PAI                       VARCHAR(35),
    MAE                       VARCHAR(35),
    CIDADE                    VARCHAR(100),
    UF                        VARCHAR(2),
    FAX                       VARCHAR(12),
    CONTATO                   VARCHAR(80),
    CLASSE                    VARCHAR(1),
    CGC                       VARCHAR(14),
    INSC                      VARCHAR(17),
    FANTASIA                  VARCHAR(30),
    CARTIND                   VARCHAR(15),
    DACERTO                   TIMESTAMP,
    MANEQUIN                  VARCHAR(2),
    SAPATO                    VARCHAR(2),
    SEXO                      VARCHAR(2),
    OBS                       BLOB SUB_TYPE TEXT,
    COM                       BLOB SUB_TYPE TEXT,
    ULT_COM                   TIMESTAMP,
    VALORCOMP                 DOUBLE PRECISION,
    ULT_TEL                   TIMESTAMP,
    OPTELMAR                  INTEGER,
    DATCAD                    TIMESTAMP,
    ULT_LOJA                  VARCHAR(2),
    ULTIATUA                  TIMESTAMP,
    ESTCIVIL                  VARCHAR(2),
    CONJ                      VARCHAR(30),
    E_MAIL                    VARCHAR(50),
    DCONJ                     TIMESTAMP,
    DCAS                      TIMESTAMP,
    ANIVP                     TIMESTAMP,
    ANIVM                     TIMESTAMP,
    LOJA                      VARCHAR(2),
    ENVIAR                    VARCHAR(1),
    COBRANCA                  VARCHAR(80),
    PRONOME                   VARCHAR(40),
    PROEND                    VARCHAR(50),
    PROBAIRRO                 VARCHAR(40),
    PROCEP                    VARCHAR(8),
    PROCIDADE                 VARCHAR(40),
    PROUF                     VARCHAR(2),
    PROTEL                    VARCHAR(12),
    PROCEL                    VARCHAR(12),
    PRORG                     VARCHAR(11),
    PROCPF                    VARCHAR(11),
    EXCLUSIVIDADE             VARCHAR(1),
    INSCRICAO_MUNICIPAL       VARCHAR(20),
    FIDELIDADE_USAR           VARCHAR(1),
    FIDELIDADE_CODIGO_CARTAO  VARCHAR(40),
    FIDELIDADE_DATA_INICIO    TIMESTAMP,
    ETIQUETA_CODIGO_BARRAS    VARCHAR(60),
    CODIGO_PAIS               INTEGER,
    TRANSPORTADORA            VARCHAR(3),
    COMISSAO                  DOUBLE PRECISION,
    CODIGO_ECOMMERCE          VARCHAR(20),
    FREELANCER                VARCHAR(3),
    INSCRICAO_SUFRAMA         VARCHAR(9),
    FAVORITO                  VARCHAR(1),
    PALAVRAS_CHAVE            VARCHAR(250),
    INSTAGRAM                 VARCHAR(40),
    CONSTRAINT PK_CADCLI PRIMARY KEY (NUMERO)
);

CREATE TABLE CADVEN (
    NUMERO  VARCHAR(3) NOT NULL,
    NOME    VARCHAR(40),
    E_MAIL  VARCHAR(60),
    CONSTRAINT PK_CADVEN PRIMARY KEY (NUMERO)
);

CREATE TABLE CADLOJ (
    NUMERO   VARCHAR(2) NOT NULL,
    NOME     VARCHAR(40) NOT NULL,
    ENDERES  VARCHAR(60),
    NUMRES   VARCHAR(5),
    BAIRRO   VARCHAR(22),
    CIDADE   VARCHAR(30),
    UF       VARCHAR(2),
    CGC      VARCHAR(14),
    CEP      VARCHAR(8),
    RSOCIAL  VARCHAR(40),
    FONE1    VARCHAR(12),
    CONSTRAINT PK_CADLOJ PRIMARY KEY (NUMERO)
);

CREATE TABLE CADNOT (
    CONTROLE   INTEGER NOT NULL,
    CADNOT_IC  INTEGER NOT NULL,
    NOTA       VARCHAR(6) NOT NULL,
    DATA       TIMESTAMP,
    HORA       VARCHAR(5),
    VEND       VARCHAR(3) NOT NULL,
    CLIE       VARCHAR(7) NOT NULL,
    DESCONTO   DOUBLE PRECISION NOT NULL,
    PECV       DOUBLE PRECISION NOT NULL,
    PECT       DOUBLE PRECISION NOT NULL,
    VALO       DOUBLE PRECISION NOT NULL,
    FRETE      DOUBLE PRECISION,
    LOJA       VARCHAR(2) NOT NULL,
    CONSTRAINT PK_CADNOT PRIMARY KEY (CONTROLE, CADNOT_IC)
);

CREATE TABLE CADINT (
    CONTROLE        INTEGER NOT NULL,
    CADINT_IC       INTEGER NOT NULL,
    ITEM            INTEGER,
    CODFORN         VARCHAR(20),
    COD             VARCHAR(4),
    CODI            VARCHAR(8) NOT NULL,
    DESCRICAO       VARCHAR(100) NOT NULL,
    PREC            DOUBLE PRECISION NOT NULL,
    QTDADE          DOUBLE PRECISION NOT NULL,
    VARIACAO        VARCHAR(40) NOT NULL,
    VDTR            VARCHAR(1) NOT NULL,
    TAMANHO         VARCHAR(2) NOT NULL,
    DESCONTO_VALOR  DOUBLE PRECISION,
    CONSTRAINT PK_CADINT PRIMARY KEY (CONTROLE, CADINT_IC, CODI, VDTR, TAMANHO)
);

CREATE TABLE DESDOBRAVD (
    CONTROLE       INTEGER NOT NULL,
    DESDOBRAVD_IC  INTEGER NOT NULL,
    TIPO           VARCHAR(2),
    VALOR          DOUBLE PRECISION NOT NULL,
    NOTA           VARCHAR(6),
    NDOC           VARCHAR(15),
    VENC           TIMESTAMP
);

CREATE INDEX IX_DESDOBRAVD_CADNOT ON DESDOBRAVD (CONTROLE, DESDOBRAVD_IC);

CREATE TABLE CRM (
    IDCRM            VARCHAR(36) NOT NULL,
    CLIENTE          VARCHAR(7) NOT NULL,
    VENDEDOR         VARCHAR(3),
    TIPO             VARCHAR(1),
    OBS              VARCHAR(3000),
    VENCIMENTO       DATE NOT NULL,
    RETORNO          DOUBLE PRECISION,
    REALIZADO        VARCHAR(1),
    DATA_HORA        TIMESTAMP,
    MOTIVO           VARCHAR(30),
    CONTROLE         INTEGER,
    CADNOT_IC        INTEGER,
    NOTA             VARCHAR(6),
    DATA             TIMESTAMP,
    LOJA             VARCHAR(2),
    VEND             VARCHAR(3),
    DATA_CRIACAO     DATE,
    DESCARTADO       VARCHAR(1),
    MOTIVO_DESCARTE  VARCHAR(80),
    CONSTRAINT PK_CRM PRIMARY KEY (IDCRM)
);

CREATE INDEX IX_CADORC_DATA ON CADORC (DATA);
CREATE INDEX IX_CADNOT_CLIE ON CADNOT (CLIE);
CREATE INDEX IX_CADNOT_DATA ON CADNOT (DATA);
CREATE INDEX IX_CADCLI_VENDEDOR ON CADCLI (VENDEDOR);
CREATE INDEX IX_CRM_CLIENTE ON CRM (CLIENTE);
CREATE INDEX IX_CRM_DATA_HORA ON CRM (DATA_HORA);
