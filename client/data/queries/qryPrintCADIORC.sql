SELECT
    CADIORC.*,
    APROD.codcom,
    CADVAR.nome AS VARIACAO,
    CADORC.perdesc,
    CADIORC.valor_total / 100 * CADORC.perdesc as desconto,
    CADIORC.valor_total - (CADIORC.valor_total / 100 * CADORC.perdesc) AS valor_liquido,
    case CADIORC.pos_grade
    when 1 then agrade.t1
    when 2 then agrade.t2
    when 3 then agrade.t3
    when 4 then agrade.t4
    when 5 then agrade.t5
    when 6 then agrade.t6
    when 7 then agrade.t7
    when 8 then agrade.t8
    when 9 then agrade.t9
    when 0 then agrade.t0
    end as Tam
FROM
    CADIORC,
    CADORC,
    APROD,
    CADVAR,
    AGRADE
WHERE
    CADIORC.loja = CADORC.loja AND
    CADIORC.codigo_orcamento = CADORC.id AND
    CADIORC.cod = APROD.cod AND
    CADIORC.cor = CADVAR.numero AND
    AGRADE.cod = APROD.grade AND
    CADIORC.loja = :LOJA
    AND
    CADIORC.codigo_orcamento = :CODIGO_ORCAMENTO
ORDER BY
    CADIORC.num_item